// The onboarding flow walked end to end in chromium on a scripted bridge: the microphone check,
// the key-combination shortcut, three practice dictations (two that count, a skip), the speed and
// time results and the first-use choice, until the hub takes over. A picture of every step.
import { join } from "node:path";
import { clickAt } from "./pointer.mjs";

const DEADLINE_MS = 15000;

// The stored settings: the key-combination shortcut held to dictate.
const SETTINGS = {
  shortcut: "Option+Space",
  shortcut_mode: "hold",
  language: { kind: "auto" },
  saved_languages: [],
  input_device_id: null,
  appearance: "system",
  keep_history: true,
  retain_audio: false,
  keep_idle_bar_visible: false,
  launch_at_login: false,
  interaction_sounds: true,
  automatically_learn_dictionary: true,
};

// A core that remembers the stored progress and lets the test push events
// (window.__deliver(name, payload)).
function scriptedBridge(settings) {
  const handlers = new Map();
  const calls = [];
  const sessions = [];
  let progress = { schema_version: 2, current_step: "microphone", completed: false };
  window.__calls = calls;
  window.__sessions = sessions;
  window.__progress = () => progress;
  window.__deliver = (event, payload) => {
    for (const handler of handlers.get(event) ?? []) handler({ event, payload, target: null });
  };
  const answers = {
    get_onboarding: () => progress,
    save_onboarding: ({ progress: next }) => {
      progress = next;
      return null;
    },
    get_snapshot: () => ({ job_id: null, revision: 1, phase: { status: "idle" } }),
    get_model_download_snapshot: () => ({
      phase: "ready",
      downloaded_bytes: 0,
      total_bytes: 0,
      error: null,
    }),
    get_model_status: () => "ready",
    // What the hub's first section reads once onboarding hands over.
    get_history_stats: () => ({
      total_words: 0,
      average_wpm: 0,
      current_streak_days: 0,
      words_corrected: 0,
      dictionary_fixes: 0,
    }),
    search_history: () => [],
    get_settings: () => settings,
    get_permission_snapshot: () => ({
      microphone: "granted",
      accessibility: "granted",
      input_monitoring: "granted",
    }),
    get_function_key_tap_status: () => ({ installed: false, taken_shortcut: null }),
    // The hub page's notetaker store starts with the page: an idle capture and no notes.
    get_notetaker_snapshot: () => ({
      note_id: null,
      phase: "idle",
      elapsed_ms: 0,
      microphone_active: false,
      system_audio_active: false,
      error: null,
    }),
    list_notetaker_notes: () => [],
    open_practice_session: ({ sessionId }) => {
      sessions.push(sessionId);
      return null;
    },
  };
  window.__corvane = Object.freeze({
    invoke: async (command, record) => {
      calls.push(command);
      const answer = answers[command];
      return answer ? answer(record) : null;
    },
    listen: (event, handler) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      return () => handlers.get(event).delete(handler);
    },
  });
}

export async function onboardingFlow(browser, base, screenshots, check) {
  for (const scheme of ["light", "dark"]) {
    const context = await browser.newContext({
      viewport: { width: 1100, height: 760 },
      colorScheme: scheme,
    });
    await context.addInitScript(scriptedBridge, SETTINGS);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    const shot = (name) =>
      page.screenshot({
        path: join(screenshots, `frontend-browser-onboarding-${name}-${scheme}.png`),
      });
    const deliver = (event, payload) =>
      page.evaluate(([e, p]) => window.__deliver(e, p), [event, payload]);
    const heading = (name) =>
      page
        .getByRole("heading", { level: 1, name, exact: true })
        .waitFor({ timeout: DEADLINE_MS })
        .then(
          () => true,
          () => false,
        );
    const stored = () => page.evaluate(() => window.__progress().current_step);
    let revision = 10;
    const phase = (value) =>
      deliver("dictation://state", { job_id: "job", revision: ++revision, phase: value });
    const output = async (words, durationMs, rich) => {
      const session = await page.evaluate(() => window.__sessions.at(-1));
      const text = "Quick update: the launch moves to Friday.";
      await phase({
        status: "practice_ready",
        output: {
          session_id: session,
          job_id: "job",
          plain_text: text,
          rich_text_html: rich ?? null,
          source_word_count: words,
          duration_ms: durationMs,
        },
      });
    };

    await page.goto(base);
    check(
      await heading("Let Corvane hear you"),
      `${scheme}: onboarding opens on the microphone step`,
    );
    await page
      .getByText("Say a few words. The trail moves only when Corvane hears you.")
      .waitFor({ timeout: DEADLINE_MS });
    await deliver("audio://event", { type: "level", rms: 0.03, peak: 0.1, elapsed_ms: 100 });
    await shot("microphone-listening");
    for (const rms of [0.05, 0.04])
      await deliver("audio://event", { type: "level", rms, peak: 0.2, elapsed_ms: 200 });
    const ready = await page
      .getByRole("img", { name: "Voice captured" })
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    check(ready, `${scheme}: three readings make the microphone ready`);
    const drawn = await page.evaluate(
      () =>
        [...document.querySelectorAll("p")].filter((p) => {
          const box = p.getBoundingClientRect();
          return p.textContent === "Your microphone is ready." && box.width > 2 && box.height > 2;
        }).length,
    );
    check(drawn === 1, `${scheme}: "Your microphone is ready." is drawn once (${drawn})`);
    await shot("microphone-ready");
    await clickAt(page, page.getByRole("button", { name: "Continue" }));

    check(await heading("Test the keyboard shortcut"), `${scheme}: the shortcut step follows`);
    const shortcutText = await page.locator(".onboarding-lead").innerText();
    check(
      shortcutText.includes("Hold Alt+Space") && !/\bFn\b/.test(shortcutText),
      `${scheme}: the shortcut step names the stored key combination, never Fn (${shortcutText})`,
    );
    await shot("shortcut");
    await deliver("shortcut://action", "start");
    const keys = page.getByRole("img", { name: "Shortcut keys illustration" });
    const blue = await page
      .waitForFunction(
        () =>
          document
            .querySelector('[aria-label="Shortcut keys illustration"]')
            ?.hasAttribute("data-pressed"),
        null,
        {
          timeout: DEADLINE_MS,
        },
      )
      .then(
        () => true,
        () => false,
      );
    check(
      blue && (await keys.isVisible()) && (await stored()) !== "message",
      `${scheme}: holding the shortcut draws its keys pressed and stays on the step`,
    );
    await shot("shortcut-held");
    await deliver("shortcut://action", "stop");

    check(
      await heading("Write a quick Parley message"),
      `${scheme}: releasing the shortcut moves on to the chat practice`,
    );
    check((await stored()) === "message", `${scheme}: the chat practice is stored`);
    const headingTop = () =>
      page.evaluate(() => Math.round(document.querySelector("h1").getBoundingClientRect().top));
    const tops = [await headingTop()];
    await shot("message");
    await deliver("shortcut://action", "start");
    await phase({ status: "recording", started_at_utc: "2026-12-15T10:00:00Z" });
    await deliver("audio://event", { type: "level", rms: 0.06, peak: 0.2, elapsed_ms: 300 });
    await page.getByText("Listening…").waitFor({ timeout: DEADLINE_MS });
    tops.push(await headingTop());
    await shot("message-listening");
    await deliver("shortcut://action", "stop");
    await phase({ status: "transcribing" });
    await output(10, 5000);
    const reply = page.getByRole("textbox", { name: "Parley reply field" });
    const transcript = await reply
      .getByText("Quick update: the launch moves to Friday.")
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    check(
      transcript &&
        (await page.getByText("Practice complete.").isVisible()) &&
        (await stored()) === "message",
      `${scheme}: a counted chat practice shows its transcript and waits`,
    );
    tops.push(await headingTop());
    check(
      tops.every((top) => top === tops[0]),
      `${scheme}: the heading stays put while idle, recording and done (${tops})`,
    );
    await shot("message-output");
    await clickAt(page, page.getByRole("button", { name: "Continue" }));

    check(
      await heading("Write a short email"),
      `${scheme}: Continue after the chat practice moves on to the mail`,
    );
    const mailLead = await page.locator(".onboarding-lead").innerText();
    check(
      !(await page.getByText("Practice complete.").isVisible()) && !/formats/.test(mailLead),
      `${scheme}: the mail practice is not marked complete and promises no formatting (${mailLead})`,
    );
    await deliver("shortcut://action", "start");
    await output(
      10,
      5000,
      '<p>Hi team,</p><p>The launch moves to <strong>Friday</strong>.</p><ul><li>Notes: <a href="https://example.com/launch">launch page</a></li></ul><script>alert(1)</script>',
    );
    const body = page.getByRole("textbox", { name: "Quillmail email body" });
    await body.getByText("launch page").waitFor({ timeout: DEADLINE_MS });
    const html = await body.innerHTML();
    check(
      html.includes('<a href="https://example.com/launch" rel="noreferrer">') &&
        !html.includes("<script"),
      `${scheme}: the mail shows the sanitised draft`,
    );
    await shot("email-output");
    await deliver("shortcut://action", "stop");
    await clickAt(page, page.getByRole("button", { name: "Continue" }));

    check(
      await heading("Make a list quietly"),
      `${scheme}: the mail practice moves on to the notes`,
    );
    const hint = await page.locator(".imitation-footer").textContent();
    check(
      hint.includes("Hold Alt+Space"),
      `${scheme}: the notes practice says to hold the shortcut (${hint})`,
    );
    // The notes page's emoji is drawn from a colour font, not as the box of a missing glyph.
    const coloured = await page.evaluate(() => {
      const icon = document.querySelector(".notes-icon");
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 64;
      const context = canvas.getContext("2d");
      context.font = `40px ${getComputedStyle(icon).fontFamily}`;
      context.fillStyle = "#000";
      context.fillText(icon.textContent.trim(), 4, 48);
      const pixels = context.getImageData(0, 0, 64, 64).data;
      for (let i = 0; i < pixels.length; i += 4) {
        const [r, g, b, a] = pixels.slice(i, i + 4);
        if (a > 0 && Math.max(r, g, b) - Math.min(r, g, b) > 60) return true;
      }
      return false;
    });
    check(coloured, `${scheme}: the notes page's emoji is drawn in colour`);
    await shot("list");
    await clickAt(page, page.getByRole("button", { name: "Skip" }));

    check(await heading("Your voice moves quickly"), `${scheme}: the speed result follows`);
    check(await page.getByText("120 WPM").isVisible(), `${scheme}: 20 words in 10 s read 120 WPM`);
    await shot("speed-result");
    await clickAt(page, page.getByRole("button", { name: "Continue" }));

    check(await heading("With Corvane you could save"), `${scheme}: the time saved follows`);
    check(await page.getByText("20 seconds").isVisible(), `${scheme}: 20 seconds are saved`);
    // The frame fades to its dark tone rather than flashing to it; the picture is of the end.
    const fades = await page
      .locator(".onboarding")
      .evaluate((frame) => parseFloat(getComputedStyle(frame).transitionDuration) > 0);
    check(fades, `${scheme}: the frame fades to the dark tone`);
    await page.waitForFunction(
      () =>
        getComputedStyle(document.querySelector(".onboarding")).backgroundColor ===
        "rgb(20, 21, 26)",
      null,
      {
        timeout: DEADLINE_MS,
      },
    );
    await shot("time-savings");
    await clickAt(page, page.getByRole("button", { name: "Continue" }));

    check(
      await heading("How would you like to use Corvane first?"),
      `${scheme}: the first-use choice follows`,
    );
    await clickAt(page, page.getByRole("button", { name: "Notes", exact: true }));
    await shot("first-use");
    await clickAt(page, page.getByRole("button", { name: "Open Corvane" }));
    const hub = await page
      .getByRole("navigation", { name: "Primary Corvane sections" })
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    const done = await page.evaluate(() => window.__progress());
    check(
      hub && done.completed === true && done.current_step === "complete",
      `${scheme}: Open Corvane hands over to the hub`,
    );
    const closed = await page.evaluate(
      () => window.__calls.filter((c) => c === "close_practice_session").length,
    );
    check(closed >= 1, `${scheme}: leaving the practice steps closes the session`);
    check(
      errors.length === 0,
      `${scheme}: the onboarding walk runs without errors ${errors.join(" ")}`,
    );
    await context.close();
  }
}
