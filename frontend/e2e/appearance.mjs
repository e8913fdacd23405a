// The appearance setting in every window: light and dark force the page's scheme whatever the
// desktop's, "Match the system" follows the desktop's scheme as it changes, a change in the
// settings applies at once, and a page that never reads the settings follows the desktop.
import { join } from "node:path";

const DEADLINE_MS = 15000;
const LIGHT_PAGE = "rgb(246, 245, 242)";
const DARK_PAGE = "rgb(27, 28, 33)";

// The scheme the root carries and the colour it paints, once they agree with `want` (or at the
// deadline, as they were).
async function scheme(page, want) {
  const read = () =>
    page.evaluate(() => ({
      theme: document.documentElement.dataset.theme ?? "none",
      colorScheme: document.documentElement.style.colorScheme,
      background: getComputedStyle(document.documentElement).backgroundColor,
    }));
  const deadline = Date.now() + DEADLINE_MS;
  let seen = await read();
  while (Date.now() < deadline && seen.theme !== want) {
    await new Promise((done) => setTimeout(done, 50));
    seen = await read();
  }
  return seen;
}

const painted = (seen, theme) =>
  seen.theme === theme &&
  seen.colorScheme === theme &&
  seen.background === (theme === "dark" ? DARK_PAGE : LIGHT_PAGE);

export async function appearanceFlows(browser, { base, screenshots, check, standIn }) {
  // A dark setting on a light desktop, then Light and Match the system chosen in the settings.
  const context = await browser.newContext({
    viewport: { width: 1100, height: 720 },
    colorScheme: "light",
  });
  await context.addInitScript(standIn);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(base + "?appearance=dark");
  await page
    .getByRole("navigation", { name: "Primary Corvane sections" })
    .waitFor({ timeout: DEADLINE_MS });
  let seen = await scheme(page, "dark");
  check(
    painted(seen, "dark"),
    `a dark setting paints the hub dark on a light desktop (${JSON.stringify(seen)})`,
  );
  await page.screenshot({ path: join(screenshots, "frontend-browser-appearance-dark.png") });

  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Corvane Settings" });
  const choice = dialog.getByRole("combobox", { name: "Appearance" });
  await choice.waitFor({ timeout: DEADLINE_MS });
  await choice.selectOption("light");
  seen = await scheme(page, "light");
  const patches = await page.evaluate(() =>
    window.__args
      .filter((c) => c.command === "update_settings")
      .map((c) => c.record.patch.appearance),
  );
  check(
    painted(seen, "light") && patches.includes("light"),
    `choosing Light applies at once (${JSON.stringify(seen)})`,
  );
  await page.screenshot({ path: join(screenshots, "frontend-browser-appearance-light.png") });

  await choice.selectOption("system");
  seen = await scheme(page, "light");
  check(
    painted(seen, "light"),
    `Match the system on a light desktop is light (${JSON.stringify(seen)})`,
  );
  await page.emulateMedia({ colorScheme: "dark" });
  seen = await scheme(page, "dark");
  check(
    painted(seen, "dark"),
    `Match the system follows the desktop turning dark (${JSON.stringify(seen)})`,
  );
  await page.emulateMedia({ colorScheme: "light" });
  seen = await scheme(page, "light");
  check(painted(seen, "light"), `and back to light (${JSON.stringify(seen)})`);
  check(errors.length === 0, `the appearance flows run without errors ${errors.join(" ")}`);
  await context.close();

  // A light setting on a dark desktop; and the scratchpad, which never reads the settings, follows
  // the desktop.
  const dark = await browser.newContext({
    viewport: { width: 1100, height: 720 },
    colorScheme: "dark",
  });
  await dark.addInitScript(standIn);
  const hub = await dark.newPage();
  await hub.goto(base + "?appearance=light");
  await hub
    .getByRole("navigation", { name: "Primary Corvane sections" })
    .waitFor({ timeout: DEADLINE_MS });
  seen = await scheme(hub, "light");
  check(
    painted(seen, "light"),
    `a light setting paints the hub light on a dark desktop (${JSON.stringify(seen)})`,
  );
  const scratchpad = await dark.newPage();
  await scratchpad.goto(base + "?surface=scratchpad");
  await scratchpad.waitForSelector('[data-testid="scratchpad-window"]', { timeout: DEADLINE_MS });
  seen = await scheme(scratchpad, "dark");
  check(seen.theme === "dark", `the scratchpad follows a dark desktop (${JSON.stringify(seen)})`);
  await dark.close();
}
