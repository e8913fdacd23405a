// The notetaker workspace in chromium on a scripted note-taker core: record, pause, stop and
// summarise, in the notetaker window (floating) and in the hub's notetaker section (inline), in
// both appearances, with a picture of every state checked. The scripted core is laid over the
// bridge stand-in of run.mjs and passes every other call on.
import { join } from "node:path";

const DEADLINE_MS = 15000;

// Runs in the page before its scripts, after the stand-in. The test drives the core through
// window.__notetaker: commit(text, source) adds a transcribed chunk to the recording note, and
// finishSummary() stores the summary that a generate request is writing.
export function scriptedNotetaker() {
  const below = window.__corvane;
  const handlers = new Map();
  const deliver = (event, payload) => {
    for (const handler of handlers.get(event) ?? []) handler({ event, payload, target: null });
  };
  const base = Date.UTC(2026, 2, 4, 9, 30);
  const note = (id, title, fields) => ({
    id,
    title,
    thoughts: "",
    summary: "",
    summary_edited: false,
    summary_status: "none",
    created_at: base,
    updated_at: base,
    duration_ms: 0,
    segments: [],
    revision: 0,
    locale: "en-US",
    pending_audio_chunks: 0,
    ...fields,
  });
  const notes = new Map(
    [
      note("n-roadmap", "Roadmap review", {
        created_at: base - 86400000,
        duration_ms: 45 * 60000,
        summary: "## Roadmap\n- Ship the beta in May\n- Hire two engineers",
        summary_status: "ready",
        segments: [
          {
            id: "r1",
            source: "microphone",
            start_ms: 0,
            end_ms: 15000,
            text: "Let's go over the roadmap.",
          },
        ],
      }),
      note("n-standup", "Team standup", {
        created_at: base - 3 * 86400000,
        duration_ms: 12 * 60000,
        pending_audio_chunks: 2,
      }),
      note("n-weekly", "Weekly sync", { created_at: base }),
    ].map((n) => [n.id, n]),
  );
  let snapshot = {
    note_id: null,
    phase: "idle",
    elapsed_ms: 0,
    microphone_active: false,
    system_audio_active: false,
    error: null,
  };
  const setState = (fields) => {
    snapshot = { ...snapshot, ...fields };
    deliver("notetaker://state", snapshot);
    return snapshot;
  };
  const find = (id) => {
    const found = notes.get(id);
    if (!found) throw "not_found";
    return found;
  };
  const store = (next) => {
    notes.set(next.id, next);
    return next;
  };
  let clock = 0;
  window.__notetaker = {
    commit(text, source = "microphone") {
      const current = find(snapshot.note_id);
      const start = current.duration_ms;
      store({
        ...current,
        duration_ms: start + 15000,
        updated_at: current.updated_at + 1,
        segments: [
          ...current.segments,
          { id: `c${++clock}`, source, start_ms: start, end_ms: start + 15000, text },
        ],
      });
      setState({ elapsed_ms: start + 15000 });
      deliver("notetaker://changed", { id: current.id });
    },
    finishSummary() {
      const current = find(snapshot.note_id);
      store({
        ...current,
        summary:
          "## Decisions\n- Launch on Friday\n- Maya owns the checklist\nEveryone agreed to review the numbers.",
        summary_status: "ready",
        summary_edited: false,
        revision: current.revision + 1,
      });
      setState({ phase: "idle" });
      deliver("notetaker://changed", { id: current.id });
    },
    saved: () => [...notes.values()],
  };
  const answers = {
    get_notetaker_snapshot: () => snapshot,
    get_notetaker_summary_availability: () => "available",
    list_notetaker_notes: () => [...notes.values()].sort((a, b) => b.created_at - a.created_at),
    get_notetaker_note: ({ id }) => find(id),
    select_notetaker_note: ({ id }) => {
      const selected = find(id);
      setState({ note_id: id, elapsed_ms: 0 });
      return selected;
    },
    open_notetaker_note: ({ id }) => find(id),
    create_notetaker_note: () => {
      const created = store(
        note(`n-new-${++clock}`, "Untitled meeting", { created_at: base + clock * 60000 }),
      );
      setState({ note_id: created.id });
      return created;
    },
    save_notetaker_note: ({ input }) => {
      const current = find(input.id);
      if (current.revision !== input.expected_revision) throw "stale_result";
      return store({
        ...current,
        title: input.title ?? current.title,
        thoughts: input.thoughts ?? current.thoughts,
        summary: input.summary ?? current.summary,
        summary_edited: input.summary === null ? current.summary_edited : true,
        revision: current.revision + 1,
      });
    },
    start_notetaker_note: ({ id }) =>
      setState({
        note_id: id,
        phase: "recording",
        microphone_active: true,
        system_audio_active: true,
      }),
    pause_notetaker_note: () =>
      setState({ phase: "paused", microphone_active: false, system_audio_active: false }),
    stop_notetaker_note: () =>
      setState({ phase: "idle", microphone_active: false, system_audio_active: false }),
    generate_notetaker_summary: ({ id, expectedRevision }) => {
      const current = find(id);
      if (current.revision !== expectedRevision) throw "stale_result";
      store({ ...current, summary_status: "generating" });
      return setState({ note_id: id, phase: "processing" });
    },
    ready_notetaker: () => null,
    copy_text: () => null,
  };
  window.__corvane = Object.freeze({
    invoke: (command, record) => {
      if (!answers[command]) return below.invoke(command, record);
      try {
        return Promise.resolve(answers[command](record));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: (event, handler) => {
      if (!event.startsWith("notetaker://")) return below.listen(event, handler);
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      return () => handlers.get(event).delete(handler);
    },
  });
}

// Records, pauses, resumes, stops and summarises the shown note; `name` prefixes the pictures.
async function captureAndSummarise(page, { scheme, mode, shot, check }) {
  const within = page.getByTestId("notetaker-workspace");
  const waitFor = (locator) =>
    locator.waitFor({ timeout: DEADLINE_MS }).then(
      () => true,
      () => false,
    );
  const status = (text) =>
    waitFor(within.locator(".notetaker-status").getByText(text, { exact: true }));

  await within.getByRole("textbox", { name: "Meeting title" }).fill("Launch planning");
  await within.getByRole("textbox", { name: "My thoughts" }).fill("Ask Maya about the checklist.");
  check(
    await waitFor(within.getByText(/Saved locally$/)),
    `${scheme} ${mode}: the title and thoughts are saved`,
  );

  await within.getByRole("button", { name: "Start recording" }).click();
  const consent = page.getByRole("dialog", { name: "Microphone and system audio" });
  check(await waitFor(consent), `${scheme} ${mode}: starting asks for consent first`);
  await shot("setup");
  await consent.getByRole("button", { name: "Start recording" }).click();
  check(await status("Recording"), `${scheme} ${mode}: the note is recording`);
  await within.getByRole("tab", { name: "Transcript" }).click();
  await page.evaluate(() => {
    window.__notetaker.commit("Thanks everyone for joining, let's plan the launch.");
    window.__notetaker.commit("The numbers look good so far.", "system_audio");
  });
  check(
    await waitFor(within.getByText("The numbers look good so far.")),
    `${scheme} ${mode}: transcribed chunks appear in the transcript`,
  );
  check(
    await waitFor(within.getByText("Mic connected · System audio connected")),
    `${scheme} ${mode}: both sources are live`,
  );
  await shot("recording");

  await within.getByRole("button", { name: "Pause" }).click();
  check(
    (await status("Paused")) && (await waitFor(within.getByRole("button", { name: "Resume" }))),
    `${scheme} ${mode}: pausing offers Resume`,
  );
  await within.getByRole("button", { name: "Stop" }).click();
  check(await status("Not recording"), `${scheme} ${mode}: stopping ends the capture`);

  await within.getByRole("tab", { name: /Summary/ }).click();
  await within.getByRole("button", { name: "Generate summary" }).click();
  check(
    await waitFor(within.getByText("GENERATING ON THIS COMPUTER")),
    `${scheme} ${mode}: the summary is generated on the machine`,
  );
  await shot("generating");
  await page.evaluate(() => window.__notetaker.finishSummary());
  const preview = within.getByRole("document", { name: "Meeting summary" });
  check(
    (await waitFor(preview.getByRole("heading", { name: "Decisions" }))) &&
      (await preview.getByRole("listitem").count()) === 2,
    `${scheme} ${mode}: the summary shows as a heading and a list`,
  );
  await shot("summary");
  const stored = await page.evaluate(() =>
    window.__notetaker.saved().find((n) => n.title === "Launch planning"),
  );
  check(
    stored?.thoughts === "Ask Maya about the checklist." && stored.segments.length === 2,
    `${scheme} ${mode}: the core holds the edits and the transcript`,
  );
}

export async function notetakerViews(browser, { base, screenshots, check, standIn }) {
  for (const scheme of ["light", "dark"]) {
    // The notetaker window: its notes list, then a note recorded and summarised.
    const context = await browser.newContext({
      viewport: { width: 900, height: 640 },
      colorScheme: scheme,
    });
    await context.addInitScript(standIn);
    await context.addInitScript(scriptedNotetaker);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    const floatingShot = (name) =>
      page.screenshot({
        path: join(screenshots, `frontend-browser-notetaker-floating-${name}-${scheme}.png`),
      });
    await page.goto(base + "?surface=notetaker");
    const home = page.getByRole("heading", { name: "Notetaker" });
    check(
      await home.waitFor({ timeout: DEADLINE_MS }).then(
        () => true,
        () => false,
      ),
      `${scheme}: the notetaker window starts at its home`,
    );
    await page.getByRole("button", { name: "Notes" }).click();
    const list = page.getByRole("navigation", { name: "Notes" });
    const entries = await list
      .getByRole("listitem")
      .count()
      .catch(() => 0);
    check(entries === 3, `${scheme}: the notes list shows the three notes (${entries})`);
    await floatingShot("list");
    await list.getByRole("button", { name: /Weekly sync/ }).click();
    check(
      await page
        .getByRole("textbox", { name: "Meeting title" })
        .waitFor({ timeout: DEADLINE_MS })
        .then(
          () => true,
          () => false,
        ),
      `${scheme}: choosing an entry opens the note`,
    );
    await captureAndSummarise(page, { scheme, mode: "floating", shot: floatingShot, check });
    // The window's own hide button stores the edits, then answers the close as a plain one.
    await page.getByRole("textbox", { name: "Meeting title" }).fill("Launch planning, final");
    await page.getByRole("button", { name: "Hide note" }).click();
    const closed = await page
      .waitForFunction(
        () =>
          window.__args.some(
            (c) =>
              c.command === "finish_notetaker_close" &&
              c.record.quit === false &&
              c.record.requestId === 0,
          ),
        null,
        { timeout: DEADLINE_MS },
      )
      .then(
        () => true,
        () => false,
      );
    const title = await page.evaluate(() =>
      window.__notetaker.saved().some((n) => n.title === "Launch planning, final"),
    );
    check(closed && title, `${scheme}: Hide note stores the edits and finishes a plain close`);
    check(
      errors.length === 0,
      `${scheme}: the notetaker window runs without errors ${errors.join(" ")}`,
    );
    await context.close();

    // The hub's section: the list of meetings, then one opened inline.
    const hubContext = await browser.newContext({
      viewport: { width: 1100, height: 760 },
      colorScheme: scheme,
    });
    await hubContext.addInitScript(standIn);
    await hubContext.addInitScript(scriptedNotetaker);
    const hub = await hubContext.newPage();
    const hubErrors = [];
    hub.on("pageerror", (error) => hubErrors.push(String(error)));
    const inlineShot = (name) =>
      hub.screenshot({
        path: join(screenshots, `frontend-browser-notetaker-inline-${name}-${scheme}.png`),
      });
    await hub.goto(base);
    await hub.getByRole("button", { name: "Notetaker", exact: true }).click();
    const rows = hub.getByRole("list", { name: "Saved meetings" });
    const listed = await rows
      .getByRole("button", { name: "Open Team standup" })
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    check(
      listed && (await rows.getByText("Audio needs attention").count()) === 1,
      `${scheme}: the hub lists the meetings and marks the one with waiting audio`,
    );
    await inlineShot("list");
    await rows.getByRole("button", { name: "Open Weekly sync" }).click();
    await captureAndSummarise(hub, { scheme, mode: "inline", shot: inlineShot, check });
    await hub.getByRole("button", { name: "‹ All notes" }).click();
    const back = await rows
      .getByRole("button", { name: "Open Launch planning" })
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    const focused = await hub.evaluate(() => document.activeElement?.getAttribute("aria-label"));
    check(
      back && focused === "Open Launch planning",
      `${scheme}: back to the list focuses the note last opened (${focused})`,
    );
    await inlineShot("list-after");
    check(
      hubErrors.length === 0,
      `${scheme}: the hub's notetaker runs without errors ${hubErrors.join(" ")}`,
    );
    await hubContext.close();
  }
}
