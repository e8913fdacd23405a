// The hub's list views in chromium over a scripted history of a few hundred dictations and a
// small dictionary: what each view shows, checked and kept as screenshots. The scripted core is
// laid over the bridge stand-in of run.mjs, answering the history and dictionary commands and
// passing every other call on.
import { join } from "node:path";

const DEADLINE_MS = 15000;

// Runs in the page before its scripts, after the stand-in. Deterministic: the same dictations,
// spread over the last 120 days from the page's today, every run.
export function scriptedCore() {
  const below = window.__corvane;
  const apps = ["Mail", "Notes", "Slack", "Safari", "Pages", "Terminal", "Messages", null];
  const phrases = [
    "Send the quarterly report to the finance team before noon.",
    "Remind me to call the dentist tomorrow morning.",
    "The prototype is ready for review, please take a look when you can.",
    "Let's move the design review to Thursday afternoon.",
    "Pick up groceries: oat milk, apples, coffee beans and bread.",
    "Thanks for the quick turnaround on the contract draft.",
    "Can we keep the release notes short and focused on fixes?",
    "Book a table for four at the Italian place on Friday.",
  ];
  let seed = 20260101;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const now = Date.now();
  const history = [];
  for (let i = 0; i < 320; i++) {
    // Busy recent weeks, a few quiet days further back.
    const daysBack = Math.floor(Math.pow(random(), 1.6) * 120);
    const at = new Date(now - daysBack * 86400000);
    at.setHours(8 + Math.floor(random() * 11), Math.floor(random() * 60), 0, 0);
    if (at.getTime() > now) at.setTime(now - (i + 1) * 60000);
    history.push({
      id: `dictation-${i}`,
      created_at_utc: at.toISOString(),
      transcript: phrases[Math.floor(random() * phrases.length)],
      detected_language: "en",
      duration_ms: 5000,
      source_app_name: apps[Math.floor(random() * apps.length)],
      source_app_bundle_id: null,
      model_id: "m",
      model_revision: "r",
      insertion_status: "inserted",
      audio_relative_path: null,
    });
  }
  history.sort((a, b) =>
    a.created_at_utc < b.created_at_utc ? 1 : a.created_at_utc > b.created_at_utc ? -1 : 0,
  );
  const stats = {
    total_words: 18342,
    average_wpm: 137,
    current_streak_days: 12,
    words_corrected: 412,
    dictionary_fixes: 57,
  };
  const dictionary = [
    ["replacement", "Kubernetes", "cooper netties", "learned"],
    ["vocabulary", "Corvane", null, "manual"],
    ["replacement", "Nguyễn", "win", "manual"],
    ["vocabulary", "Reykjavík", null, "manual"],
    ["vocabulary", "PostgreSQL", null, "learned"],
    ["replacement", "GitHub", "get hub", "manual"],
  ].map(([kind, preferred, recognized, source], i) => ({
    id: `entry-${i}`,
    kind,
    preferred_text: preferred,
    normalized_preferred: preferred.toLowerCase(),
    recognized_text: recognized,
    normalized_recognized: recognized,
    source,
    enabled: true,
    applied_count: 0,
    last_applied_at_utc: null,
    created_at_utc: "2026-06-01T10:00:00.000Z",
    updated_at_utc: "2026-06-01T10:00:00.000Z",
  }));
  const answers = {
    search_dictionary: ({ query, limit, cursor }) => {
      const matching = dictionary.filter((e) =>
        `${e.preferred_text} ${e.recognized_text ?? ""}`
          .toLowerCase()
          .includes(query.toLowerCase()),
      );
      const from = cursor === null ? 0 : Number(cursor);
      return {
        items: matching.slice(from, from + limit),
        next_cursor: from + limit < matching.length ? String(from + limit) : null,
      };
    },
    save_dictionary_entry: ({ input }) => {
      if (
        dictionary.some(
          (e) => e.kind === input.kind && e.preferred_text === input.preferred_text.trim(),
        )
      ) {
        return Promise.reject("duplicate_vocabulary");
      }
      const saved = {
        ...dictionary[1],
        ...input,
        id: `entry-${dictionary.length}`,
        preferred_text: input.preferred_text.trim(),
        source: "manual",
      };
      dictionary.push(saved);
      return saved;
    },
    get_history_stats: () => stats,
    search_history: ({ query, limit, offset }) =>
      history
        .filter((d) => d.transcript.toLowerCase().includes(query.trim().toLowerCase()))
        .slice(offset, offset + limit),
    copy_text: () => null,
    delete_dictation: ({ id }) => {
      const at = history.findIndex((d) => d.id === id);
      if (at >= 0) history.splice(at, 1);
      return null;
    },
  };
  window.__corvane = Object.freeze({
    invoke: (command, record) =>
      answers[command] ? Promise.resolve(answers[command](record)) : below.invoke(command, record),
    listen: below.listen,
  });
}

export async function listViews(browser, { base, screenshots, check, standIn }) {
  for (const scheme of ["light", "dark"]) {
    const context = await browser.newContext({
      viewport: { width: 1100, height: 760 },
      colorScheme: scheme,
    });
    await context.addInitScript(standIn);
    await context.addInitScript(scriptedCore);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(base);

    // The dictation view: the totals, the newest 24 under their days, and a second page.
    const history = page.getByRole("region", { name: "Dictation history" });
    const firstPage = await history
      .getByRole("listitem")
      .nth(23)
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    const overview = await page.getByRole("region", { name: "Dictation overview" }).innerText();
    check(
      firstPage &&
        (await history.getByRole("listitem").count()) === 24 &&
        overview.includes("18.3K"),
      `${scheme}: the dictation view shows the totals and a page of 24`,
    );
    await page.screenshot({ path: join(screenshots, `frontend-browser-dictation-${scheme}.png`) });
    await history.getByRole("button", { name: "Load earlier dictations" }).click();
    const secondPage = await history
      .getByRole("listitem")
      .nth(47)
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    check(secondPage, `${scheme}: "Load earlier dictations" appends the next 24`);
    await page.getByRole("searchbox", { name: "Search dictations" }).fill("dentist");
    const searched = await page
      .waitForFunction(
        () => {
          const rows = [...document.querySelectorAll(".row-text")];
          return rows.length > 0 && rows.every((r) => r.textContent.includes("dentist"));
        },
        null,
        { timeout: DEADLINE_MS },
      )
      .then(
        () => true,
        () => false,
      );
    check(searched, `${scheme}: a search shows only matching dictations`);
    const row = history.getByRole("listitem").first();
    await row.hover();
    await page.screenshot({
      path: join(screenshots, `frontend-browser-dictation-search-${scheme}.png`),
    });
    await row.getByRole("button", { name: /^More actions for / }).click();
    await page.getByRole("menuitem", { name: /^Delete / }).click();
    const confirm = page.getByRole("alertdialog", { name: "Delete dictation?" });
    await confirm.waitFor({ timeout: DEADLINE_MS });
    await page.screenshot({
      path: join(screenshots, `frontend-browser-dictation-delete-${scheme}.png`),
    });
    await page.keyboard.press("Escape");
    const kept = await confirm.waitFor({ state: "detached", timeout: DEADLINE_MS }).then(
      () => true,
      () => false,
    );
    check(kept, `${scheme}: Escape keeps the dictation`);

    // Insights over the newest 320: the speed's rank, the applications and 16 weeks of activity.
    await page.getByRole("button", { name: "Insights", exact: true }).click();
    const usage = page.getByRole("region", { name: "Desktop usage" });
    const apps = await usage
      .getByRole("listitem")
      .nth(5)
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    check(
      apps && (await usage.innerText()).includes("8 apps used"),
      `${scheme}: insights count the applications`,
    );
    const gauge = await page
      .getByRole("img", { name: /^Average dictation speed/ })
      .getAttribute("aria-label");
    check(
      gauge === "Average dictation speed: 137 words per minute. Top 0.3%.",
      `${scheme}: the speed is ranked (${gauge})`,
    );
    const cells = page
      .getByRole("group", { name: "Dictation activity" })
      .locator(".heat-cell[role=img]");
    const active = await cells.evaluateAll(
      (all) => all.filter((c) => c.dataset.level !== "0").length,
    );
    check(
      (await cells.count()) === 112 && active > 20,
      `${scheme}: the heat map shows 112 days, ${active} active`,
    );
    await page.getByRole("button", { name: "About words corrected" }).hover();
    await page.screenshot({ path: join(screenshots, `frontend-browser-insights-${scheme}.png`) });

    // The dictionary: the guide, the entries, a duplicate refused and a correction added.
    await page.getByRole("button", { name: "Dictionary", exact: true }).click();
    const words = page.getByRole("list", { name: "Saved dictionary words" });
    const listed = await words
      .getByRole("listitem")
      .nth(5)
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    check(
      listed &&
        (await words.getByRole("listitem").first().innerText()).includes("Learned automatically"),
      `${scheme}: the dictionary lists its entries`,
    );
    await page.screenshot({ path: join(screenshots, `frontend-browser-dictionary-${scheme}.png`) });
    await page.getByRole("button", { name: "Corvane", exact: true }).click();
    const add = page.getByRole("dialog", { name: "Add to vocabulary" });
    await add.getByRole("button", { name: "Add word" }).click();
    const refused = await add
      .getByRole("alert")
      .filter({ hasText: "That vocabulary entry already exists." })
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    check(refused, `${scheme}: a duplicate word is refused inside the dialog`);
    await add.getByRole("switch", { name: "Correct a misspelling" }).click();
    await add.getByRole("textbox", { name: "Misspelling" }).fill("zar co");
    await add.getByRole("textbox", { name: "Correct spelling" }).fill("Zarqo");
    await page.screenshot({
      path: join(screenshots, `frontend-browser-dictionary-add-${scheme}.png`),
    });
    await page.keyboard.press("Control+Enter");
    const added = await words
      .getByText("Zarqo")
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    check(
      added && (await add.count()) === 0,
      `${scheme}: Control+Enter adds the correction and closes the dialog`,
    );

    check(errors.length === 0, `${scheme}: the list views run without errors ${errors.join(" ")}`);
    await context.close();
  }
}
