// Every screen a designer looks at, at the hub's smallest and the two common window sizes, in both appearances, with
// the speech model in place and before it is there: the hub's sections, Settings' two panes, the
// update check of a build without an update source, the scratchpad, the note-taker and the
// onboarding's setup steps. Each picture is checked to show its screen; whether it looks right
// is for the eye (build/screenshots/frontend-screen-*.png).
import { join } from "node:path";
import { clickAt } from "./pointer.mjs";

const DEADLINE_MS = 15000;
const SIZES = [
  // The hub window's smallest size, where the sidebar is a sheet.
  { width: 760, height: 560 },
  { width: 1280, height: 800 },
  { width: 1920, height: 1080 },
];

// A sidebar entry, chosen as a user does: in the narrow window the sidebar is a sheet, opened
// first.
async function chooseEntry(page, label) {
  // The sheet slides in and out: the entry is looked for, clicked, and the page pictured where
  // the sheet comes to rest.
  const still = () =>
    page.waitForFunction(
      () => document.getAnimations().every((a) => a.effect?.getTiming().iterations === Infinity),
      undefined,
      { timeout: DEADLINE_MS },
    );
  const entry = page.getByRole("button", { name: label, exact: true });
  await still();
  const box = await entry.boundingBox();
  if (!box || box.x + box.width <= 0) {
    await clickAt(page, page.getByRole("button", { name: "Expand sidebar" }));
    await still();
  }
  await clickAt(page, entry);
  await still();
}

export async function designerScreens(browser, { base, screenshots, check, standIn }) {
  for (const size of SIZES) {
    for (const scheme of ["light", "dark"]) {
      for (const model of ["model", "nomodel"]) {
        const tag = `${size.width}x${size.height}-${scheme}-${model}`;
        const context = await browser.newContext({ viewport: size, colorScheme: scheme });
        await context.addInitScript(standIn);
        const page = await context.newPage();
        const errors = [];
        page.on("pageerror", (error) => errors.push(String(error)));
        const shot = (name) =>
          page.screenshot({ path: join(screenshots, `frontend-screen-${name}-${tag}.png`) });
        const shown = (locator) =>
          locator.waitFor({ timeout: DEADLINE_MS }).then(
            () => true,
            () => false,
          );
        const query = model === "nomodel" ? "?nomodel&noupdates" : "?noupdates";

        await page.goto(base + query);
        const nav = page.getByRole("navigation", { name: "Primary Corvane sections" });
        check(await shown(nav), `${tag}: the hub shows`);
        if (model === "nomodel") {
          check(
            await shown(page.getByRole("region", { name: "Speech model setup" })),
            `${tag}: the model setup card shows while there is no model`,
          );
        }
        for (const label of [
          "Dictation",
          "Notetaker",
          "Insights",
          "Dictionary",
          "Snippets",
          "Help",
        ]) {
          await chooseEntry(page, label);
          check(
            await shown(page.getByRole("heading", { level: 1, name: label, exact: true })),
            `${tag}: ${label} shows`,
          );
          await shot(`hub-${label.toLowerCase()}`);
        }
        await chooseEntry(page, "Settings");
        const dialog = page.getByRole("dialog", { name: "Corvane Settings" });
        check(await shown(dialog.getByText("Shortcut behavior")), `${tag}: Settings shows`);
        await shot("settings-general");
        await clickAt(page, dialog.getByRole("button", { name: "Privacy", exact: true }));
        check(await shown(dialog.getByText("Save dictations")), `${tag}: Privacy shows`);
        await shot("settings-privacy");
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached", timeout: DEADLINE_MS });

        // "Check for Updates…" in a build without an update source: it says so, once.
        await page.evaluate(() =>
          window.__deliver("navigation://intent", { destination: "updates", editor: null }),
        );
        const update = page.getByRole("dialog", { name: "Software update" });
        check(
          await shown(update.getByText("Updates are not set up for this build.")),
          `${tag}: the update check says this build has no update source`,
        );
        const checks = await page.evaluate(
          () => window.__calls.filter((c) => c === "shell:updater.check").length,
        );
        check(checks === 1, `${tag}: only the start asked the updater (${checks})`);
        check(
          (await update.getByRole("button", { name: "Try again" }).count()) === 0,
          `${tag}: nothing to try again`,
        );
        await shot("update-not-set-up");
        await clickAt(page, update.getByRole("button", { name: "Close" }));

        for (const surface of ["scratchpad", "notetaker"]) {
          await page.goto(`${base}${query}&surface=${surface}`);
          check(
            await shown(
              page.locator(
                `[data-testid="${surface}-${surface === "notetaker" ? "workspace" : "window"}"]`,
              ),
            ),
            `${tag}: the ${surface} shows`,
          );
          await shot(surface);
        }

        await page.goto(`${base}${query}&onboarding`);
        check(
          await shown(page.getByRole("heading", { level: 1, name: "Let Corvane hear you" })),
          `${tag}: onboarding opens`,
        );
        await shot("onboarding-microphone");
        check(errors.length === 0, `${tag}: the screens show without errors ${errors.join(" ")}`);
        await context.close();
      }
    }
  }
}
