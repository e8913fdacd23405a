// What lies over the hub's sections, worked with the pointer as a user would: the dialog of a
// failed dictation, the cards in the corner (which must leave every section's content in reach),
// and the model card's and the settings' retries, which show their work and the reason they
// failed again. Then two looks that must agree with the rest: the settings' choices and the
// lists' "All" filter.
import { join } from "node:path";
import { clickAt, pointAt } from "./pointer.mjs";

const DEADLINE_MS = 15000;

const seen = (locator) =>
  locator.waitFor({ timeout: DEADLINE_MS }).then(
    () => true,
    () => false,
  );

async function hubPage(browser, standIn, url, viewport = { width: 1100, height: 720 }) {
  const context = await browser.newContext({ viewport });
  await context.addInitScript(standIn);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(url);
  await page
    .getByRole("navigation", { name: "Primary Corvane sections" })
    .waitFor({ timeout: DEADLINE_MS });
  return { context, page, errors };
}

const calls = (page, command) =>
  page.evaluate((c) => window.__calls.filter((n) => n === c).length, command);

// Waits until the page's own check holds, within the deadline; answers whether it did.
const holds = (page, fn, arg) =>
  page.waitForFunction(fn, arg, { timeout: DEADLINE_MS }).then(
    () => true,
    () => false,
  );

// In the page: the section's visible leaves (texts, controls, cells) that lie under a card, with
// the section at its top or scrolled to its end, and the heights of the page's scroll area and of
// the area it has.
function coveredContent(where) {
  const section = document.querySelector("h1").closest("section, main");
  const scroller = document.querySelector(".page-scroll");
  if (where === "top") scroller.scrollTop = 0;
  else scroller.scrollTop = scroller.scrollHeight;
  const cards = [...document.querySelectorAll(".floating-card")].map((c) =>
    c.getBoundingClientRect(),
  );
  const view = scroller.getBoundingClientRect();
  const covered = [];
  for (const element of section.querySelectorAll("*")) {
    if (element.children.length > 0 || element.closest(".floating-card")) continue;
    const r = element.getBoundingClientRect();
    if (r.width === 0 || r.height === 0 || r.bottom <= view.top || r.top >= view.bottom) continue;
    const under = cards.some(
      (c) => r.left < c.right && r.right > c.left && r.top < c.bottom && r.bottom > c.top,
    );
    if (under)
      covered.push(
        `${element.tagName.toLowerCase()} "${(element.textContent ?? "").slice(0, 24)}"`,
      );
  }
  return {
    covered,
    pageHeight: Math.round(view.height),
    areaHeight: Math.round(scroller.parentElement.getBoundingClientRect().height),
  };
}

export async function overlayFlows(browser, { base, screenshots, check, standIn }) {
  const shot = (page, name) =>
    page.screenshot({ path: join(screenshots, `frontend-browser-${name}.png`) });

  // A failed dictation's dialog: its Dismiss takes the click, and nothing behind it does.
  {
    const { context, page, errors } = await hubPage(browser, standIn, base + "?attention");
    const dialog = page.getByRole("dialog", { name: "Dictation needs attention" });
    check(await seen(dialog), "a failed dictation opens its dialog");
    await shot(page, "attention-dialog");
    const dismiss = dialog.getByRole("button", { name: "Dismiss" });
    const { x, y } = await pointAt(page, dismiss);
    const hit = await page.evaluate(
      ([px, py]) => document.elementFromPoint(px, py)?.textContent ?? null,
      [x, y],
    );
    await clickAt(page, dismiss);
    check(
      hit === "Dismiss" && (await holds(page, () => window.__calls.includes("dismiss_error"))),
      `the pointer's click on Dismiss reaches it (the pointer was over "${hit}")`,
    );
    check(errors.length === 0, `the dialog runs without errors ${errors.join(" ")}`);
    await context.close();
  }

  // The corner's cards cover nothing and take only their own place: at the top of every section
  // and scrolled to its end, no text or box of the section lies under a card, and the page
  // scrolls in the whole height of the window. Then the last day of the insights calendar,
  // scrolled into view, is where the pointer lands.
  {
    const { context, page, errors } = await hubPage(browser, standIn, base + "?cards");
    const model = page.getByRole("region", { name: "Speech model setup" });
    await model.waitFor({ timeout: DEADLINE_MS });
    for (const label of ["Dictation", "Notetaker", "Insights", "Dictionary", "Snippets", "Help"]) {
      await clickAt(page, page.getByRole("button", { name: label, exact: true }));
      await page
        .getByRole("heading", { level: 1, name: label, exact: true })
        .waitFor({ timeout: DEADLINE_MS });
      for (const where of ["top", "end"]) {
        const { covered, pageHeight, areaHeight } = await page.evaluate(coveredContent, where);
        await shot(page, `cards-${label.toLowerCase()}-${where}`);
        check(
          covered.length === 0,
          `the corner's cards cover nothing of ${label} at its ${where} (under them: ${covered.join(", ")})`,
        );
        check(
          pageHeight === areaHeight,
          `${label} scrolls in the whole height (${pageHeight} of ${areaHeight} px)`,
        );
      }
    }
    await clickAt(page, page.getByRole("button", { name: "Insights", exact: true }));
    const cells = page
      .getByRole("group", { name: "Dictation activity" })
      .locator(".heat-grid .heat-cell");
    const last = cells.last();
    const { x, y } = await pointAt(page, last);
    const under = await page.evaluate(
      ([px, py]) => {
        const element = document.elementFromPoint(px, py);
        return element?.classList.contains("heat-cell")
          ? "a day"
          : (element?.closest("section")?.getAttribute("aria-label") ?? "nothing");
      },
      [x, y],
    );
    check(
      under === "a day" && (await last.evaluate((cell) => cell.matches(":hover"))),
      `the pointer reaches the calendar's last day (it found ${under})`,
    );
    await shot(page, "insights-with-cards");
    check(errors.length === 0, `the sections with cards run without errors ${errors.join(" ")}`);
    await context.close();
  }

  // The hub at its smallest window with both cards and a long recovered text: the page keeps a
  // part of the window, and the text the card speaks of and its Copy text are in the pointer's
  // reach.
  {
    const { context, page, errors } = await hubPage(browser, standIn, base + "?cards&long", {
      width: 760,
      height: 560,
    });
    const card = page.getByRole("region", { name: "Dictation delivery" });
    await card.waitFor({ timeout: DEADLINE_MS });
    const {
      covered,
      pageHeight: pageShown,
      areaHeight,
    } = await page.evaluate(coveredContent, "top");
    const text = card.getByRole("group", { name: "Recovered text" });
    const { x, y } = await pointAt(page, text);
    const underText = await page.evaluate(
      ([px, py]) => document.elementFromPoint(px, py)?.closest(".recovered-text") !== null,
      [x, y],
    );
    await shot(page, "recovery-card-small-window");
    await clickAt(page, card.getByRole("button", { name: "Copy text" }));
    const copied = await holds(page, () =>
      window.__args.some(
        (c) => c.command === "copy_text" && c.record.text.startsWith("Paragraph 1"),
      ),
    );
    check(
      pageShown === areaHeight && covered.length === 0 && underText && copied,
      `in the smallest window the page keeps ${pageShown} of ${areaHeight} px with nothing under the cards (${covered.join(", ")}), the recovered text is under the pointer (${underText}) and Copy text copies it (${copied})`,
    );
    check(errors.length === 0, `the small window runs without errors ${errors.join(" ")}`);
    await context.close();
  }

  // A build without the speech model: its notice covers nothing of the smallest window's page,
  // the settings say that there is no model (with nothing to retry), and the notice's close
  // control takes it away.
  {
    const { context, page, errors } = await hubPage(browser, standIn, base + "?modelabsent", {
      width: 760,
      height: 560,
    });
    const notice = page.getByRole("region", { name: "Speech model setup" });
    check(
      await seen(notice.getByText("No speech model in this build")),
      "a build without the model says so",
    );
    const { covered, pageHeight, areaHeight } = await page.evaluate(coveredContent, "top");
    check(
      covered.length === 0 && pageHeight === areaHeight,
      `the notice covers nothing (${covered.join(", ")}) and the page keeps ${pageHeight} of ${areaHeight} px`,
    );
    await shot(page, "no-model-notice-small-window");
    await clickAt(page, page.getByRole("button", { name: "Expand sidebar" }));
    await clickAt(page, page.getByRole("button", { name: "Settings", exact: true }));
    const dialog = page.getByRole("dialog", { name: "Corvane Settings" });
    const said = await seen(
      dialog.getByText("This copy of Corvane has no speech model", { exact: false }),
    );
    const retries = await dialog.getByRole("button", { name: "Try again" }).count();
    const verified = await dialog.getByText("could not be verified", { exact: false }).count();
    check(
      said && retries === 0 && verified === 0,
      `the settings say there is no model (${said}), offer no retry (${retries}) and speak of no download (${verified})`,
    );
    await shot(page, "no-model-settings");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden", timeout: DEADLINE_MS });
    await clickAt(page, notice.getByRole("button", { name: "Close notice" }));
    check(
      await notice.waitFor({ state: "detached", timeout: DEADLINE_MS }).then(
        () => true,
        () => false,
      ),
      "the notice's close control takes it away",
    );
    check(errors.length === 0, `the build without a model runs without errors ${errors.join(" ")}`);
    await context.close();
  }

  // Retry on the model card: it shows that it is trying, and why it failed once more.
  {
    const { context, page, errors } = await hubPage(browser, standIn, base + "?modelfail");
    const card = page.getByRole("region", { name: "Speech model setup" });
    check(
      await seen(
        card.getByText(
          "The speech model could not download. Check your internet connection, then select Retry.",
        ),
      ),
      "the model card says the download failed",
    );
    const retry = card.getByRole("button", { name: "Retry" });
    await clickAt(page, retry);
    const trying = await seen(card.getByRole("status").getByText("Trying again…"));
    check(
      trying && (await retry.isDisabled()),
      "Retry shows that it is trying again and waits for its answer",
    );
    await shot(page, "model-card-retrying");
    await holds(page, () => window.__pendingStatus() > 0);
    await page.evaluate(() => window.__answerStatus("disk_full"));
    const reason = await seen(
      card.getByText("There is not enough disk space. Free disk space, then select Retry."),
    );
    const again = await seen(
      card.getByRole("status").getByText("Still not ready after trying again."),
    );
    check(
      reason && again && (await retry.isEnabled()),
      "a retry that fails again says so, with the new reason",
    );
    await shot(page, "model-card-failed-again");
    check(errors.length === 0, `the model card runs without errors ${errors.join(" ")}`);
    await context.close();
  }

  // "Try again" in the settings: the same, in the speech model's row.
  {
    const { context, page, errors } = await hubPage(browser, standIn, base + "?modelfail");
    await clickAt(page, page.getByRole("button", { name: "Settings", exact: true }));
    const dialog = page.getByRole("dialog", { name: "Corvane Settings" });
    await dialog.waitFor({ timeout: DEADLINE_MS });
    await holds(page, () => window.__pendingStatus() > 0);
    await page.evaluate(() => window.__answerStatus("model_download"));
    check(
      await seen(
        dialog.getByText("Speech model needs attention. The speech model could not be downloaded."),
      ),
      "the settings say why the speech model needs attention",
    );
    const tryAgain = dialog.getByRole("button", { name: "Try again" });
    await clickAt(page, tryAgain);
    const trying = await seen(dialog.getByText("Trying again…", { exact: true }));
    check(
      trying && (await tryAgain.isDisabled()),
      "the settings' Try again shows that it is trying",
    );
    await shot(page, "settings-model-retrying");
    await holds(page, () => window.__pendingStatus() > 0);
    await page.evaluate(() => window.__answerStatus("model_integrity"));
    check(
      await seen(
        dialog.getByText(
          "Speech model needs attention. The downloaded speech model could not be verified. Still not ready after trying again.",
        ),
      ),
      "the settings' retry that fails again says so, with the new reason",
    );
    await shot(page, "settings-model-failed-again");
    check(
      (await calls(page, "get_model_status")) >= 2,
      "Try again asks the core to prepare the model again",
    );
    check(errors.length === 0, `the settings' retry runs without errors ${errors.join(" ")}`);
    await context.close();
  }

  // The settings' choices are drawn by the page, not as the desktop's native boxes; the "All"
  // filter looks the same in the dictionary and the snippets.
  {
    const { context, page, errors } = await hubPage(browser, standIn, base);
    await clickAt(page, page.getByRole("button", { name: "Settings", exact: true }));
    const dialog = page.getByRole("dialog", { name: "Corvane Settings" });
    await dialog
      .getByRole("combobox", { name: "Notetaker language" })
      .waitFor({ timeout: DEADLINE_MS });
    const looks = await dialog
      .getByRole("combobox")
      .evaluateAll((selects) =>
        selects.map(
          (select) =>
            `${select.getAttribute("aria-label")}: ${getComputedStyle(select).appearance}`,
        ),
      );
    check(
      looks.length >= 3 && looks.every((look) => look.endsWith(": none")),
      `the settings' choices are drawn in the page's style (${looks.join(", ")})`,
    );
    await shot(page, "settings-choices");
    // A row with nothing to change reads as information: its text stands where the other rows
    // have their control, level with its label, not under an empty control column.
    const info = await dialog.getByRole("group", { name: "Dictation language" }).evaluate((row) => {
      const label = row.querySelector(".settings-row-label").getBoundingClientRect();
      const text = [...row.querySelectorAll("*")].find(
        (e) => e.textContent === "Detects your spoken language automatically.",
      );
      const t = text.getBoundingClientRect();
      const r = row.getBoundingClientRect();
      return {
        beside: t.left > label.right && t.top < label.bottom && t.bottom > label.top,
        atEnd: r.right - t.right < 24,
        described: row.getAttribute("aria-describedby") === text.id,
      };
    });
    check(
      info.beside && info.atEnd && info.described,
      `the dictation language row is drawn as information (${JSON.stringify(info)})`,
    );
    await dialog
      .getByRole("group", { name: "Dictation language" })
      .screenshot({ path: join(screenshots, "frontend-browser-settings-language-row.png") });
    await page.keyboard.press("Escape");
    const chip = async (section) => {
      await clickAt(page, page.getByRole("button", { name: section, exact: true }));
      const all = page.getByText("All", { exact: true });
      await all.waitFor({ timeout: DEADLINE_MS });
      return all.evaluate((element) => {
        const style = getComputedStyle(element);
        return `${style.backgroundColor} ${style.color} ${style.height} ${style.borderRadius}`;
      });
    };
    const dictionary = await chip("Dictionary");
    const snippets = await chip("Snippets");
    check(
      dictionary === snippets,
      `the "All" filter looks the same in both lists (${dictionary} / ${snippets})`,
    );
    await shot(page, "snippets-filter");
    check(errors.length === 0, `the looks run without errors ${errors.join(" ")}`);
    await context.close();
  }
}
