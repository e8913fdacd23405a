// The editors in chromium: the scratchpad window with its notes, and dictation into it through
// the editor dictation bridge (a field's selection replaced with the caret after the text, rich
// text inserted as typed and undone again, refusals when the target changed or is a password
// field), and bold read back from the browser's own editing output; and the hub's snippets view
// with its rich editor (bold from the keyboard and a link from the link form, saved as a
// document). The page runs under the application's policy with stand-ins for the shell's bridge
// that keep what the page saved and let the test send it events.

import { join } from "node:path";

const DEADLINE_MS = 15000;

// The stand-in of the scratchpad's core: two stored notes, saves answered as the core would,
// and every call and event subscription recorded (window.__args, window.__handlers).
function scratchpadCore() {
  const args = [];
  const handlers = new Map();
  window.__args = args;
  const notes = [
    {
      id: "n-groceries",
      title: "Groceries",
      body: "Milk, eggs and bread\nCall the bakery",
      document: {
        blocks: [
          {
            kind: "paragraph",
            spans: [{ text: "Milk, eggs and bread", bold: false, italic: false, underline: false }],
          },
          {
            kind: "bullet",
            spans: [{ text: "Call the bakery", bold: true, italic: false, underline: false }],
          },
        ],
      },
      updated_at: Date.UTC(2026, 11, 14, 9, 30),
    },
    {
      id: "n-ideas",
      title: "Ideas",
      body: "A boat trip in spring",
      document: {
        blocks: [
          {
            kind: "paragraph",
            spans: [
              { text: "A boat trip in spring", bold: false, italic: false, underline: false },
            ],
          },
        ],
      },
      updated_at: Date.UTC(2026, 10, 2, 16, 0),
    },
  ];
  let next = 1;
  const answers = {
    list_scratchpad_notes: () => notes,
    save_scratchpad_note: ({ input }) => ({
      id: input.id ?? `n-new-${next++}`,
      title: input.title.trim() === "" ? "New note" : input.title,
      body: input.document.blocks.map((b) => b.spans.map((s) => s.text).join("")).join("\n"),
      document: input.document,
      updated_at: Date.UTC(2026, 11, 15, 10, 0),
    }),
  };
  window.__deliver = (event, payload, target) => {
    for (const handler of handlers.get(event) ?? []) handler({ event, payload, target });
  };
  window.__corvane = Object.freeze({
    invoke: async (command, record) => {
      args.push({ command, record });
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

// Sends one request of the core to the scratchpad window and waits for the page's answer.
let requests = 0;
async function ask(page, kind, targetId, text) {
  const requestId = `r-${++requests}`;
  const payload =
    kind === "capture"
      ? { kind, request_id: requestId, target_id: targetId }
      : { kind, request_id: requestId, target_id: targetId, text };
  await page.evaluate(
    (p) => window.__deliver("editor-dictation://request", p, "scratchpad"),
    payload,
  );
  const answer = await page.waitForFunction(
    (id) =>
      window.__args.find((c) => c.command === "reply_editor_dictation" && c.record.requestId === id)
        ?.record,
    requestId,
    { timeout: DEADLINE_MS },
  );
  return (await answer.jsonValue()).accepted;
}

const lastSaved = (page) =>
  page.evaluate(
    () =>
      window.__args.filter((c) => c.command === "save_scratchpad_note").at(-1)?.record.input ??
      null,
  );

async function waitForSave(page, predicate, what) {
  const end = Date.now() + DEADLINE_MS;
  let saved = null;
  while (Date.now() < end) {
    saved = await lastSaved(page);
    if (saved && predicate(saved)) return saved;
    await page.waitForTimeout(50);
  }
  throw new Error(`no save ${what}; last: ${JSON.stringify(saved)}`);
}

// Laid over the hub's stand-in: three stored snippets, saves answered as the core would.
function snippetsCore() {
  const below = window.__corvane;
  const span = (text, marks = {}) => ({ text, bold: false, italic: false, link: null, ...marks });
  const snippet = (id, trigger, blocks, text, enabled = true) => ({
    id,
    trigger_text: trigger,
    normalized_trigger: trigger,
    expansion_text: text,
    expansion_document: { blocks },
    enabled,
    applied_count: 0,
    last_applied_at_utc: null,
    created_at_utc: "2026-12-01T10:00:00.000Z",
    updated_at_utc: "2026-12-01T10:00:00.000Z",
  });
  const stored = [
    snippet(
      "s1",
      "my address",
      [{ kind: "paragraph", spans: [span("1 Harbour Road, Portsmouth")] }],
      "1 Harbour Road, Portsmouth",
    ),
    snippet(
      "s2",
      "standup notes",
      [
        { kind: "paragraph", spans: [span("Today", { bold: true })] },
        {
          kind: "bullet_list",
          items: [{ spans: [span("Review the release")] }, { spans: [span("Pair on the editor")] }],
        },
      ],
      "Today\n- Review the release\n- Pair on the editor",
    ),
    snippet(
      "s3",
      "calendar link",
      [{ kind: "paragraph", spans: [span("Book a slot", { link: "https://cal.example/me" })] }],
      "Book a slot",
      false,
    ),
  ];
  window.__corvane = Object.freeze({
    invoke: async (command, record) => {
      if (command === "search_snippets") {
        await below.invoke(command, record);
        return stored.filter((s) =>
          `${s.trigger_text}\n${s.expansion_text}`.includes(record.query),
        );
      }
      if (command === "save_snippet") {
        await below.invoke(command, record);
        const saved = { ...snippet(`s${stored.length + 1}`, "", [], ""), ...record.input };
        stored.push(saved);
        return saved;
      }
      return below.invoke(command, record);
    },
    listen: below.listen,
  });
}

async function snippetFlows(browser, { base, screenshots, check, standIn }) {
  for (const scheme of ["light", "dark"]) {
    const context = await browser.newContext({
      viewport: { width: 1100, height: 720 },
      colorScheme: scheme,
    });
    await context.addInitScript(standIn);
    await context.addInitScript(snippetsCore);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(base);
    await page.getByRole("button", { name: "Snippets", exact: true }).click();
    const rows = page.getByRole("list", { name: "Saved snippets" }).getByRole("listitem");
    const listed = await rows
      .nth(2)
      .waitFor({ timeout: DEADLINE_MS })
      .then(
        () => true,
        () => false,
      );
    check(
      listed && (await rows.count()) === 3,
      `${scheme}: the snippets view lists the stored snippets`,
    );
    await page.screenshot({ path: join(screenshots, `frontend-browser-snippets-${scheme}.png`) });

    await page.getByRole("button", { name: "Add new" }).click();
    const dialog = page.getByRole("dialog", { name: "Add snippet" });
    await page.keyboard.type("sign off");
    // The keyboard alone reaches the expansion's editor from the trigger.
    await page.keyboard.press("Tab");
    check(
      await dialog
        .getByRole("textbox", { name: "Expansion" })
        .evaluate((area) => area === document.activeElement),
      `${scheme}: Tab goes from the snippet's trigger into its expansion's editor`,
    );
    await page.keyboard.type("Thanks from ");
    await page.keyboard.press("Control+KeyB");
    await page.keyboard.type("the team");
    await page.keyboard.press("Control+KeyB");
    await page.keyboard.type(", see ");
    await page.keyboard.press("Control+KeyK");
    await dialog.getByRole("textbox", { name: "Link text" }).fill("our notes");
    await dialog.getByRole("textbox", { name: "URL" }).fill("https://corvane.example/notes");
    await page.screenshot({
      path: join(screenshots, `frontend-browser-snippets-link-${scheme}.png`),
    });
    await dialog.getByRole("button", { name: "Apply" }).click();
    await page.screenshot({
      path: join(screenshots, `frontend-browser-snippets-dialog-${scheme}.png`),
    });
    await dialog.getByRole("button", { name: "Add snippet" }).click();
    const closed = await dialog.waitFor({ state: "detached", timeout: DEADLINE_MS }).then(
      () => true,
      () => false,
    );
    const input = await page.evaluate(
      () => window.__args.filter((c) => c.command === "save_snippet").at(-1)?.record.input ?? null,
    );
    // The browser keeps a typed space before the caret as a no-break space.
    const spans = input?.expansion_document.blocks
      .flatMap((b) => b.spans ?? [])
      .map((sp) => ({ ...sp, text: sp.text.replace(/\u00a0/g, " ") }));
    check(
      closed &&
        input.trigger_text === "sign off" &&
        input.expansion_text.replace(/\u00a0/g, " ") === "Thanks from the team, see our notes" &&
        JSON.stringify(spans) ===
          JSON.stringify([
            { text: "Thanks from ", bold: false, italic: false, link: null },
            { text: "the team", bold: true, italic: false, link: null },
            { text: ", see ", bold: false, italic: false, link: null },
            {
              text: "our notes",
              bold: false,
              italic: false,
              link: "https://corvane.example/notes",
            },
          ]),
      `${scheme}: a snippet typed with bold and a link is saved as its document (${JSON.stringify(input)})`,
    );
    check(
      errors.length === 0,
      `${scheme}: the snippets view runs without errors ${errors.join(" ")}`,
    );
    await context.close();
  }
}

export async function editorFlows(browser, options) {
  await scratchpadFlows(browser, options);
  await snippetFlows(browser, options);
}

async function scratchpadFlows(browser, { base, screenshots, check }) {
  for (const scheme of ["light", "dark"]) {
    const context = await browser.newContext({
      viewport: { width: 900, height: 560 },
      colorScheme: scheme,
    });
    await context.addInitScript(scratchpadCore);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(`${base}?surface=scratchpad`);
    const title = page.getByRole("textbox", { name: "Note title" });
    const editor = page.getByRole("textbox", { name: "Note text" });
    await page.waitForFunction(
      () => window.__args.some((c) => c.command === "ready_scratchpad"),
      null,
      {
        timeout: DEADLINE_MS,
      },
    );
    check(
      (await title.inputValue()) === "Groceries",
      `${scheme}: the scratchpad shows the newest note`,
    );
    await page.screenshot({
      path: join(screenshots, `frontend-browser-scratchpad-notes-${scheme}.png`),
    });
    if (scheme === "dark") {
      await page.getByRole("button", { name: "Search notes" }).click();
      await page.getByRole("searchbox", { name: "Search notes" }).fill("boat");
      await page.screenshot({ path: join(screenshots, "frontend-browser-scratchpad-search.png") });
      await page.keyboard.press("Escape");
      check(errors.length === 0, `the scratchpad runs without errors ${errors.join(" ")}`);
      await context.close();
      continue;
    }

    // A field: "abcdefghij" with 3..7 selected and "XY" gives "abc XYhij" (one space after the
    // word before) with the caret at 6, and the view saves it.
    await page.getByRole("button", { name: "New note" }).first().click();
    await title.click();
    await page.keyboard.type("abcdefghij");
    await page.keyboard.press("Home");
    for (let i = 0; i < 3; i += 1) await page.keyboard.press("ArrowRight");
    for (let i = 0; i < 4; i += 1) await page.keyboard.press("Shift+ArrowRight");
    const captured = await ask(page, "capture", "t1");
    const inserted = await ask(page, "insert", "t1", "XY");
    const field = await title.evaluate((e) => ({
      value: e.value,
      start: e.selectionStart,
      end: e.selectionEnd,
    }));
    check(
      captured && inserted && field.value === "abc XYhij" && field.start === 6 && field.end === 6,
      `a field's selection is replaced with the caret after the text (${JSON.stringify(field)})`,
    );
    await waitForSave(page, (s) => s.title === "abc XYhij", "of the dictated title");

    // The value changed, or the focus moved, between capture and insert: refused.
    await ask(page, "capture", "t2");
    await page.keyboard.type("k");
    const afterTyping = await ask(page, "insert", "t2", "ZZ");
    await ask(page, "capture", "t3");
    await editor.click();
    const afterMoving = await ask(page, "insert", "t3", "ZZ");
    check(
      !afterTyping && !afterMoving && (await title.inputValue()) === "abc XYkhij",
      "an insert is refused when the value or the target changed after the capture",
    );

    // A password field is never captured.
    await page.evaluate(() => {
      const secret = document.createElement("input");
      secret.type = "password";
      secret.setAttribute("aria-label", "Secret");
      document.body.append(secret);
    });
    await page.getByLabel("Secret").click();
    await page.keyboard.type("hunter2");
    check(!(await ask(page, "capture", "t4")), "a password field is not captured");
    await page.getByLabel("Secret").evaluate((e) => e.remove());

    // Rich text: inserted as typed at the caret, then undone with the editor's own undo.
    await editor.click();
    await page.keyboard.type("Dear team, ");
    // Moving the caret away and back ends the typing, so that undo takes back the insert alone.
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowRight");
    const richCapture = await ask(page, "capture", "t5");
    const richInsert = await ask(page, "insert", "t5", "the plan holds.");
    const withText = await editor.innerText();
    await page.keyboard.press("Control+KeyZ");
    const undone = await editor.innerText();
    check(
      richCapture &&
        richInsert &&
        withText.trim() === "Dear team, the plan holds." &&
        undone.trim() === "Dear team,",
      `a rich-text insert lands at the caret and is undone (${JSON.stringify([withText, undone])})`,
    );

    // Switching to another note between capture and insert: refused.
    await ask(page, "capture", "t6");
    await page.getByRole("button", { name: "Groceries", exact: true }).first().click();
    await editor.click();
    check(
      !(await ask(page, "insert", "t6", "stray")),
      "an insert is refused after a switch to another note",
    );

    // Bold from the browser's own editing output is read back into the saved document.
    await page.getByRole("button", { name: "New note" }).first().click();
    await editor.click();
    await page.keyboard.type("Bring ");
    await page.keyboard.press("Control+KeyB");
    await page.keyboard.type("cake");
    const saved = await waitForSave(
      page,
      (s) => s.document.blocks.some((b) => b.spans.some((sp) => sp.text === "cake")),
      "with the bold line",
    );
    const spans = saved.document.blocks.flatMap((b) => b.spans).map((sp) => [sp.text, sp.bold]);
    check(
      JSON.stringify(spans) ===
        JSON.stringify([
          ["Bring ", false],
          ["cake", true],
        ]),
      `text typed after Ctrl+B is saved as bold (${JSON.stringify(spans)})`,
    );
    await page.screenshot({ path: join(screenshots, "frontend-browser-scratchpad-edited.png") });
    check(errors.length === 0, `the scratchpad runs without errors ${errors.join(" ")}`);
    await context.close();
  }
}
