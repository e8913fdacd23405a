// The user's hands in the browser tests: the pointer goes to where an element is drawn and clicks
// there, so whatever is drawn on top at that point (or lets the pointer through) gets the click,
// as it would for a user.
export async function pointAt(page, locator) {
  await locator.scrollIntoViewIfNeeded();
  const box = await locator.boundingBox();
  if (!box) throw new Error("the element is not drawn");
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  return { x, y };
}

export async function clickAt(page, locator) {
  const { x, y } = await pointAt(page, locator);
  await page.mouse.down();
  await page.mouse.up();
  return { x, y };
}
