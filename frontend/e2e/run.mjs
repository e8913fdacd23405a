// The built page in Debian's chromium, served with the application's exact content security
// policy: every surface renders, an inline style applies, and a fetch is refused. A small stand-in
// for the shell's bridge is injected before the page's scripts, as the shell injects its own.
//
// Usage: node e2e/run.mjs DIST_DIR SCREENSHOT_DIR
import { createServer } from "node:http";
import { mkdirSync, readFileSync, statSync } from "node:fs";
import { extname, join, normalize, resolve } from "node:path";
import { chromium } from "playwright-core";
import { onboardingFlow } from "./onboarding.mjs";
import { notetakerViews } from "./notetaker.mjs";
import { listViews } from "./views.mjs";
import { editorFlows } from "./editors.mjs";
import { overlayFlows } from "./overlays.mjs";
import { appearanceFlows } from "./appearance.mjs";
import { designerScreens } from "./screens.mjs";

const POLICY =
  "default-src 'self'; connect-src 'none'; img-src 'self' asset: data:; style-src 'self' 'unsafe-inline'; script-src 'self'";
const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".ttf": "font/ttf",
  ".txt": "text/plain",
};
const DEADLINE_MS = 15000;

const [dist, screenshots] = process.argv.slice(2).map((p) => resolve(p));
if (!dist || !screenshots) {
  console.error("usage: node e2e/run.mjs DIST_DIR SCREENSHOT_DIR");
  process.exit(2);
}
mkdirSync(screenshots, { recursive: true });

// Answers the reads the hub makes with a small, settled core and the shell's event
// subscription; records every call with its arguments (window.__calls: names, __args: records).
function bridgeStandIn() {
  const calls = [];
  const args = [];
  window.__calls = calls;
  window.__args = args;
  let settings = {
    shortcut: "Option+Space",
    shortcut_mode: "hold",
    language: { kind: "specific", language: "en-US" },
    saved_languages: ["en-US"],
    input_device_id: null,
    appearance: "system",
    keep_history: true,
    retain_audio: false,
    keep_idle_bar_visible: false,
    launch_at_login: false,
    interaction_sounds: true,
    automatically_learn_dictionary: true,
  };
  const answers = {
    get_snapshot: () => ({ job_id: null, revision: 1, phase: { status: "idle" } }),
    get_onboarding: () => ({ schema_version: 2, current_step: "complete", completed: true }),
    get_model_download_snapshot: () => ({
      phase: "ready",
      downloaded_bytes: 0,
      total_bytes: 0,
      error: null,
    }),
    get_model_status: () => "ready",
    get_history_stats: () => ({
      total_words: 0,
      average_wpm: 0,
      current_streak_days: 0,
      words_corrected: 0,
      dictionary_fixes: 0,
    }),
    search_history: () => [],
    search_dictionary: () => ({ items: [], next_cursor: null }),
    list_scratchpad_notes: () => [],
    search_snippets: () => [],
    get_settings: () => settings,
    update_settings: ({ patch }) => (settings = { ...settings, ...patch }),
    get_permission_snapshot: () => ({
      microphone: "granted",
      accessibility: "granted",
      input_monitoring: "granted",
    }),
    get_function_key_tap_status: () => ({ installed: false, taken_shortcut: null }),
    get_supported_languages: () => [
      {
        locale: "en-US",
        name: "English (United States)",
        native_name: "English",
        short_label: "EN",
      },
      { locale: "de-DE", name: "German (Germany)", native_name: "Deutsch", short_label: "DE" },
    ],
    get_notetaker_snapshot: () => ({
      note_id: null,
      phase: "idle",
      elapsed_ms: 0,
      microphone_active: false,
      system_audio_active: false,
      error: null,
    }),
    get_notetaker_summary_availability: () => "available",
    list_notetaker_notes: () => [],
    list_audio_input_devices: () => [
      { id: "alsa_input.usb", name: "USB Microphone", is_default: true },
      { id: "alsa_input.pci", name: "Built-in Audio", is_default: false },
    ],
  };
  // "?appearance=light" or "=dark" (ignored by the page): the stored appearance.
  const appearance = new URLSearchParams(location.search).get("appearance");
  if (appearance) settings = { ...settings, appearance };
  // "?cards" (ignored by the page): a model download under way and a dictation whose paste failed;
  // with "&long" its text runs to several paragraphs.
  if (new URLSearchParams(location.search).has("cards")) {
    const transcript = new URLSearchParams(location.search).has("long")
      ? Array.from(
          { length: 6 },
          (_, i) => `Paragraph ${i + 1} of the plan we agreed on today.`,
        ).join("\n\n")
      : "Meet me at the station at noon.";
    answers.get_model_download_snapshot = () => ({
      phase: "downloading",
      downloaded_bytes: 123456789,
      total_bytes: 1234567890,
      error: null,
    });
    answers.get_snapshot = () => ({
      job_id: "job-1",
      revision: 2,
      phase: {
        status: "error",
        code: "insertion_failed",
        transcript,
        retryable: true,
      },
    });
  }
  // "?attention": a dictation that failed with nothing to paste, which only its dialog's buttons end.
  if (new URLSearchParams(location.search).has("attention")) {
    answers.get_snapshot = () => ({
      job_id: "job-2",
      revision: 3,
      phase: { status: "error", code: "model_load", transcript: null, retryable: false },
    });
  }
  // "?modelfail": the model's setup failed to download; every model status call (a retry) waits
  // until the test answers the pending ones with window.__answerStatus(code), which fails them with
  // that code and records it as the download's error.
  if (new URLSearchParams(location.search).has("modelfail")) {
    let snapshot = {
      phase: "failed",
      downloaded_bytes: 0,
      total_bytes: 0,
      error: "model_download",
    };
    const pending = [];
    answers.get_model_download_snapshot = () => snapshot;
    answers.get_model_status = () => new Promise((_, reject) => pending.push(reject));
    window.__pendingStatus = () => pending.length;
    window.__answerStatus = (code) => {
      snapshot = { ...snapshot, error: code };
      for (const reject of pending.splice(0)) reject(code);
    };
  }
  // "?nomodel": the speech model is not there yet; its setup waits to start.
  if (new URLSearchParams(location.search).has("nomodel")) {
    answers.get_model_download_snapshot = () => ({
      phase: "missing",
      downloaded_bytes: 0,
      total_bytes: 0,
      error: null,
    });
    answers.get_model_status = () => "loading";
  }
  // "?modelabsent": a build without the speech model and with nowhere to download it from; its
  // start-up preparation failed for it.
  if (new URLSearchParams(location.search).has("modelabsent")) {
    answers.get_model_download_snapshot = () => ({
      phase: "missing",
      downloaded_bytes: 0,
      total_bytes: 0,
      error: "model_download",
    });
    answers.get_model_status = () => "repair_needed";
  }
  // "?onboarding": a first start, on the onboarding's first step.
  if (new URLSearchParams(location.search).has("onboarding")) {
    answers.get_onboarding = () => ({
      schema_version: 2,
      current_step: "microphone",
      completed: false,
    });
  }
  const listeners = new Map();
  const deliver = (event, payload) => {
    for (const handler of listeners.get(event) ?? []) handler({ event, payload, target: "hub" });
  };
  window.__deliver = deliver;
  // "?noupdates": a build without an update source, as the shell answers for it.
  if (new URLSearchParams(location.search).has("noupdates")) {
    answers["shell:updater.check"] = () => Promise.reject("not_set_up");
  }
  // "?update": the updater offers 0.3.0, and its download stops at 42 % of its bytes.
  if (new URLSearchParams(location.search).has("update")) {
    answers["shell:updater.check"] = () => ({ rid: 1, version: "0.3.0", notes: "", pub_date: "" });
    answers["shell:updater.download_and_install"] = () => {
      deliver("updater://download", { rid: 1, status: "started", total_bytes: 1000 });
      deliver("updater://download", { rid: 1, status: "progress", chunk_bytes: 420 });
      return new Promise(() => undefined);
    };
  }
  window.__corvane = Object.freeze({
    invoke: async (command, record) => {
      calls.push(command);
      args.push({ command, record });
      const answer = answers[command];
      return answer ? answer(record) : null;
    },
    listen: (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
  });
}

function serve() {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    const file = join(dist, path === "/" ? "index.html" : path);
    try {
      if (!file.startsWith(dist) || !statSync(file).isFile()) throw new Error("not found");
      response.writeHead(200, {
        "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": POLICY,
      });
      response.end(readFileSync(file));
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
  console.log(`${condition ? "ok  " : "FAIL"} ${what}`);
}

// The hub in both appearances: every section by its sidebar entry, the sidebar's compact form,
// and (light and dark) the pictures of the hub.
async function hubFlows(browser) {
  for (const scheme of ["light", "dark"]) {
    const context = await browser.newContext({
      viewport: { width: 1100, height: 720 },
      colorScheme: scheme,
    });
    await context.addInitScript(bridgeStandIn);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(base);
    const nav = page.getByRole("navigation", { name: "Primary Corvane sections" });
    await nav.waitFor({ timeout: DEADLINE_MS });
    for (const label of ["Notetaker", "Insights", "Dictionary", "Snippets", "Help", "Dictation"]) {
      await page.getByRole("button", { name: label, exact: true }).click();
      const shown = await page
        .getByRole("heading", { level: 1, name: label, exact: true })
        .waitFor({ timeout: DEADLINE_MS })
        .then(
          () => true,
          () => false,
        );
      const marked = await page
        .getByRole("button", { name: label, exact: true })
        .getAttribute("aria-current");
      check(
        shown && marked === "page",
        `${scheme}: the ${label} entry shows its section and is marked`,
      );
    }
    await page.getByRole("button", { name: "Help", exact: true }).click();
    await page
      .getByText("Microphone: granted · Accessibility support: granted")
      .waitFor({ timeout: DEADLINE_MS });
    await page.screenshot({ path: join(screenshots, `frontend-browser-hub-help-${scheme}.png`) });
    await page.getByRole("button", { name: "Dictation", exact: true }).click();
    await page.screenshot({ path: join(screenshots, `frontend-browser-hub-${scheme}.png`) });
    await page.keyboard.press("Control+KeyB");
    const compact = await page
      .getByRole("button", { name: "Expand sidebar" })
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    check(compact, `${scheme}: Ctrl+B makes the sidebar compact`);
    await page.screenshot({
      path: join(screenshots, `frontend-browser-hub-compact-${scheme}.png`),
    });
    await page.keyboard.press("Control+KeyB");

    // Settings: open, capture a shortcut from a key press, see it written and shown.
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Corvane Settings" });
    await dialog.getByRole("switch", { name: "App sounds" }).waitFor({ timeout: DEADLINE_MS });
    await page.screenshot({ path: join(screenshots, `frontend-browser-settings-${scheme}.png`) });
    await dialog.getByRole("button", { name: "Change shortcut" }).click();
    await dialog.getByText("Press keys…").waitFor({ timeout: DEADLINE_MS });
    await page.keyboard.press("Control+Shift+KeyJ");
    const written = await dialog
      .getByText("Ctrl+Shift+J", { exact: true })
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    const sent = await page.evaluate(() =>
      window.__args
        .filter((c) => c.command === "update_settings")
        .map((c) => c.record.patch.shortcut),
    );
    check(
      written && sent.includes("Control+Shift+J"),
      `${scheme}: a captured shortcut is written (${sent})`,
    );
    await dialog.getByRole("button", { name: "Privacy", exact: true }).click();
    await dialog.getByRole("switch", { name: "Save dictations" }).waitFor({ timeout: DEADLINE_MS });
    await page.screenshot({
      path: join(screenshots, `frontend-browser-settings-privacy-${scheme}.png`),
    });
    await page.keyboard.press("Escape");
    const closed = await dialog.waitFor({ state: "detached", timeout: DEADLINE_MS }).then(
      () => true,
      () => false,
    );
    check(closed, `${scheme}: Escape closes the settings`);

    // The cards over the hub: the model download and a dictation whose paste failed.
    await page.goto(base + "?cards");
    const model = page.getByRole("region", { name: "Speech model setup" });
    const delivery = page.getByRole("region", { name: "Dictation delivery" });
    const cards = await Promise.all([
      model.waitFor({ timeout: DEADLINE_MS }),
      delivery.waitFor({ timeout: DEADLINE_MS }),
    ]).then(
      () => true,
      () => false,
    );
    check(
      cards && (await model.innerText()).includes("123.5 MB of 1,234.6 MB"),
      `${scheme}: the model setup and recovery cards show over the hub`,
    );
    await page.screenshot({ path: join(screenshots, `frontend-browser-hub-cards-${scheme}.png`) });

    // An update on offer: the top bar's button, and the download's progress after a click.
    await page.goto(base + "?update");
    const update = page.getByRole("button", { name: "Update Corvane to 0.3.0" });
    const offered = await update.waitFor({ timeout: DEADLINE_MS }).then(
      () => true,
      () => false,
    );
    check(offered, `${scheme}: the update button shows the version on offer`);
    await page.screenshot({
      path: join(screenshots, `frontend-browser-update-available-${scheme}.png`),
    });
    if (offered) await update.click();
    const progress = await page
      .getByRole("button", { name: "Downloading 42%" })
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    check(progress, `${scheme}: the update button follows the download`);
    await page.screenshot({
      path: join(screenshots, `frontend-browser-update-downloading-${scheme}.png`),
    });
    check(errors.length === 0, `${scheme}: the hub's flows run without errors ${errors.join(" ")}`);
    await context.close();
  }
}

const server = await serve();
// A second server on another origin: nothing may reach it.
let reached = 0;
const other = createServer((_, response) => {
  reached += 1;
  response.writeHead(200, { "Access-Control-Allow-Origin": "*" }).end("reached");
});
await new Promise((done) => other.listen(0, "127.0.0.1", done));
const base = `http://127.0.0.1:${server.address().port}/index.html`;
const otherUrl = `http://127.0.0.1:${other.address().port}/`;
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--no-sandbox"],
});
try {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  await context.addInitScript(bridgeStandIn);

  for (const [search, surface, selector] of [
    ["", "hub", 'nav[aria-label="Primary Corvane sections"]'],
    ["?surface=notetaker", "notetaker", '[data-testid="notetaker-workspace"]'],
    ["?surface=scratchpad", "scratchpad", '[data-testid="scratchpad-window"]'],
    ["?surface=bar", "bar", null],
  ]) {
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(base + search);
    await page.waitForFunction((s) => document.documentElement.dataset.surface === s, surface, {
      timeout: DEADLINE_MS,
    });
    if (selector) {
      await page.waitForSelector(selector, { timeout: DEADLINE_MS });
    } else {
      check((await page.locator("#root").innerHTML()) === "", "the bar renders nothing");
      check((await page.evaluate(() => window.__calls.length)) === 0, "the bar calls nothing");
    }
    if (surface === "hub") {
      const font = await page.evaluate(async () => {
        const faces = await document.fonts.load('16px "Nunito"');
        return faces.length > 0 && faces.every((face) => face.status === "loaded");
      });
      check(font, "the hub's font loads from the page's own files");
    }
    check(errors.length === 0, `the ${surface} surface starts without errors ${errors.join(" ")}`);
    await page.screenshot({ path: join(screenshots, `frontend-browser-${surface}.png`) });
    await page.close();
  }

  await hubFlows(browser);
  await listViews(browser, { base, screenshots, check, standIn: bridgeStandIn });
  await notetakerViews(browser, { base, screenshots, check, standIn: bridgeStandIn });
  await onboardingFlow(browser, base, screenshots, check);
  await editorFlows(browser, { base, screenshots, check, standIn: bridgeStandIn });
  await overlayFlows(browser, { base, screenshots, check, standIn: bridgeStandIn });
  await appearanceFlows(browser, { base, screenshots, check, standIn: bridgeStandIn });
  await designerScreens(browser, { base, screenshots, check, standIn: bridgeStandIn });

  // Under the policy: an inline style applies, a fetch to another origin is refused.
  const page = await context.newPage();
  await page.goto(base);
  await page.waitForSelector('nav[aria-label="Primary Corvane sections"]', {
    timeout: DEADLINE_MS,
  });
  const outcome = await page.evaluate(async (url) => {
    const probe = document.createElement("div");
    probe.setAttribute("style", "width: 123px");
    document.body.append(probe);
    const width = probe.getBoundingClientRect().width;
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      violations.push(e.effectiveDirective),
    );
    let fetched;
    try {
      await fetch(url);
      fetched = "answered";
    } catch (error) {
      fetched = String(error);
    }
    // The violation is reported by a task of its own: wait for it, within a deadline.
    for (const end = Date.now() + 5000; violations.length === 0 && Date.now() < end;) {
      await new Promise((r) => setTimeout(r, 20));
    }
    return { width, fetched, violations };
  }, otherUrl);
  check(outcome.width === 123, "an inline style applies");
  check(outcome.fetched.includes("Failed to fetch"), `a fetch is refused (${outcome.fetched})`);
  check(outcome.violations.includes("connect-src"), "the refusal names connect-src");
  check(reached === 0, "nothing reached the other server");
} finally {
  await browser.close();
  server.close();
  other.close();
}
if (failures.length) {
  console.error(`${failures.length} check(s) failed`);
  process.exit(1);
}
