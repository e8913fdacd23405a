import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Snippet, SnippetDocument, SnippetInput, SnippetSpan } from "../src/bindings/types";
import { HubClient } from "../src/clients/hub";
import {
  emptySnippetDocument,
  readSnippetEditor,
  renderSnippetDocument,
} from "../src/views/snippets/document";
import { EXAMPLE_URL } from "../src/views/snippets/SnippetEditor";
import { SEARCH_DELAY_MS } from "../src/views/latestRead";
import { canSave, SnippetsView } from "../src/views/snippets/SnippetsView";
import { installFake, type FakeTransport } from "./fakeTransport";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const span = (text: string, marks: Partial<Omit<SnippetSpan, "text">> = {}): SnippetSpan => ({
  text,
  bold: false,
  italic: false,
  link: null,
  ...marks,
});
const paragraph = (...spans: SnippetSpan[]) => ({ kind: "paragraph" as const, spans });
const list = (kind: "bullet_list" | "ordered_list", ...texts: string[]) => ({
  kind,
  items: texts.map((t) => ({ spans: [span(t)] })),
});
const doc = (...blocks: SnippetDocument["blocks"]): SnippetDocument => ({ blocks });

describe("snippet documents", () => {
  it.each<[string, SnippetDocument, string, string]>([
    ["the empty document", emptySnippetDocument(), "", "<p><br></p>"],
    [
      "a paragraph and a bulleted list",
      doc(paragraph(span("Intro")), list("bullet_list", "a", "b")),
      "Intro\n- a\n- b",
      "<p>Intro</p><ul><li>a</li><li>b</li></ul>",
    ],
    [
      "a numbered list",
      doc(list("ordered_list", "x", "y", "z")),
      "1. x\n2. y\n3. z",
      "<ol><li>x</li><li>y</li><li>z</li></ol>",
    ],
    [
      "bold italic linked text, anchor outermost, and escapes",
      doc(
        paragraph(
          span(`Tom & "Jo's" <site>`, {
            bold: true,
            italic: true,
            link: "https://a.example/?q=1&r='2'",
          }),
        ),
      ),
      `Tom & "Jo's" <site>`,
      '<p><a href="https://a.example/?q=1&amp;r=&#39;2&#39;"><em><strong>Tom &amp; &quot;Jo&#39;s&quot; &lt;site&gt;</strong></em></a></p>',
    ],
    [
      "a stored link of another scheme, as text only",
      doc(
        paragraph(
          span("run", { link: "javascript:alert(1)" }),
          span(" mail", { link: "MAILTO:me@example.com" }),
        ),
      ),
      "run mail",
      '<p>run<a href="MAILTO:me@example.com"> mail</a></p>',
    ],
  ])("renders %s", (_, document, text, html) => {
    const rendered = renderSnippetDocument(document);
    expect(rendered.text).toBe(text);
    expect(rendered.html).toBe(html);
  });

  it("counts the rendered HTML in code points against the 4000 limit", () => {
    // "<p>" and "</p>" are 7 code points; each emoji is one code point and two UTF-16 units.
    const sized = (n: number) => doc(paragraph(span("😀".repeat(n - 7))));
    expect(renderSnippetDocument(sized(4000)).count).toBe(4000);
    expect(canSave("coffee", sized(4000))).toBe(true);
    expect(canSave("coffee", sized(4001))).toBe(false);
    // Escapes count as they are written: 800 ampersands are 4007 code points of HTML.
    const escaped = doc(paragraph(span("&".repeat(800))));
    expect(renderSnippetDocument(escaped).count).toBe(4007);
    expect(canSave("coffee", escaped)).toBe(false);
  });

  it.each<[string, string, SnippetDocument]>([
    ["spaces only", "<p>   </p><p><br></p>", emptySnippetDocument()],
    [
      "what it rendered itself",
      "<p>Intro</p><ul><li>a</li><li>b</li></ul>",
      doc(paragraph(span("Intro")), list("bullet_list", "a", "b")),
    ],
    [
      "a line break inside a paragraph, dropped",
      "<p>one<br>two</p>",
      doc(paragraph(span("onetwo"))),
    ],
    [
      "marks of the editing commands, neighbours merged",
      "<div>a<b>b</b><strong>c</strong><i><b>d</b></i></div>",
      doc(
        paragraph(span("a"), span("bc", { bold: true }), span("d", { bold: true, italic: true })),
      ),
    ],
    [
      "links: allowed schemes kept, trimmed; others become text",
      '<p><a href=" https://ok.example ">ok</a><a href="ftp://no.example">no</a><a href="javascript:x()">js</a></p>',
      doc(paragraph(span("ok", { link: "https://ok.example" }), span("nojs"))),
    ],
    [
      "loose text and a list without items",
      "loose<ul></ul><ol><li>x</li></ol>",
      doc(paragraph(span("loose")), list("ordered_list", "x")),
    ],
  ])("reads %s back", (_, html, expected) => {
    const area = document.createElement("div");
    area.innerHTML = html;
    expect(readSnippetEditor(area)).toEqual(expected);
  });
});

function snippet(id: string, trigger: string, expansion: string, enabled = true): Snippet {
  return {
    id,
    trigger_text: trigger,
    normalized_trigger: trigger.toLowerCase(),
    expansion_text: expansion,
    expansion_document: doc(paragraph(span(expansion))),
    enabled,
    applied_count: 0,
    last_applied_at_utc: null,
    created_at_utc: "2026-12-01T10:00:00.000Z",
    updated_at_utc: "2026-12-01T10:00:00.000Z",
  };
}

describe("the snippets view", () => {
  let fake: FakeTransport;
  let stored: Snippet[];
  beforeEach(() => {
    vi.useFakeTimers();
    stored = [
      snippet("s1", "my address", "1 Main Street"),
      snippet("s2", "sign off", "Best wishes", false),
    ];
    fake = installFake()
      .answer("search_snippets", ({ query }) =>
        stored.filter((s) => `${s.trigger_text} ${s.expansion_text}`.includes(query as string)),
      )
      .answer("save_snippet", ({ input }) => {
        const { id, expansion_document, ...fields } = input as SnippetInput;
        const saved = snippet(id ?? "s9", "", "");
        return {
          ...saved,
          ...fields,
          expansion_document: expansion_document ?? saved.expansion_document,
        };
      });
    document.execCommand = vi.fn(() => true) as unknown as Document["execCommand"];
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    delete (document as { execCommand?: unknown }).execCommand;
  });

  const settle = () => act(async () => await vi.advanceTimersByTimeAsync(0));
  const mount = async () => {
    render(
      <SnippetsView
        client={new HubClient()}
        navigate={() => undefined}
        reopenOnboarding={() => undefined}
      />,
    );
    await settle();
  };
  const searches = () =>
    fake.calls.filter((c) => c.command === "search_snippets").map((c) => c.args.query);
  const saves = () =>
    fake.calls.filter((c) => c.command === "save_snippet").map((c) => c.args.input as SnippetInput);

  it("lists the snippets and searches 180 ms after the last change", async () => {
    await mount();
    const rows = within(screen.getByRole("list", { name: "Saved snippets" })).getAllByRole(
      "listitem",
    );
    expect(rows.map((r) => r.textContent)).toEqual([
      "my address→1 Main Street",
      "sign off→Best wishes",
    ]);
    const field = screen.getByRole("searchbox", { name: "Search snippets" });
    fireEvent.change(field, { target: { value: "Ma" } });
    await act(async () => await vi.advanceTimersByTimeAsync(100));
    fireEvent.change(field, { target: { value: "Main" } });
    await act(async () => await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1));
    expect(searches()).toEqual([""]);
    await act(async () => await vi.advanceTimersByTimeAsync(1));
    expect(searches()).toEqual(["", "Main"]);
    fireEvent.change(field, { target: { value: "nothing" } });
    await act(async () => await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
    expect(screen.getByText("No matching snippets")).not.toBeNull();
  });

  it("drops an answer that a newer read overtook, and keeps the list when a read fails", async () => {
    let answerSlow: (value: Snippet[]) => void = () => undefined;
    fake.answer("search_snippets", ({ query }) =>
      query === "slow" ? new Promise<Snippet[]>((resolve) => (answerSlow = resolve)) : stored,
    );
    await mount();
    const field = screen.getByRole("searchbox", { name: "Search snippets" });
    fireEvent.change(field, { target: { value: "slow" } });
    await act(async () => await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
    fireEvent.change(field, { target: { value: "" } });
    await settle();
    await act(async () => answerSlow([]));
    expect(screen.getAllByRole("listitem")).toHaveLength(2);

    fake.answer("search_snippets", () => Promise.reject("database_unavailable"));
    fireEvent.change(field, { target: { value: "x" } });
    await act(async () => await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
    expect(screen.getByRole("alert").textContent).toBe("Could not read your local snippets.");
    expect(screen.getAllByRole("listitem")).toHaveLength(2);
  });

  it("adds a snippet with its rendered text and document, enabled", async () => {
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Add new" }));
    const dialog = screen.getByRole("dialog", { name: "Add snippet" });
    expect(document.activeElement).toBe(within(dialog).getByRole("textbox", { name: "Snippet" }));
    expect(within(dialog).queryByRole("button", { name: "Close" })).toBeNull();
    const add = within(dialog).getByRole("button", { name: "Add snippet" });
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Snippet" }), {
      target: { value: "  my list " },
    });
    const area = within(dialog).getByRole("textbox", { name: "Expansion" });
    area.innerHTML = "<p>   </p>";
    fireEvent.input(area);
    expect(add).toHaveProperty("disabled", true);
    area.innerHTML = "<p>Intro</p><ul><li><b>a</b></li><li>b</li></ul>";
    fireEvent.input(area);
    expect(within(dialog).getByText("58/4000")).not.toBeNull();
    fireEvent.keyDown(area, { key: "Enter", ctrlKey: true });
    await settle();
    expect(saves()).toEqual([
      {
        id: null,
        trigger_text: "  my list ",
        expansion_text: "Intro\n- a\n- b",
        expansion_document: doc(paragraph(span("Intro")), {
          kind: "bullet_list",
          items: [{ spans: [span("a", { bold: true })] }, { spans: [span("b")] }],
        }),
        enabled: true,
      },
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(searches()).toEqual(["", ""]);
  });

  it.each([
    ["duplicate_trigger", "A snippet with that spoken trigger already exists."],
    ["conflicting_dictionary", "That spoken trigger is already used by your dictionary."],
    ["invalid_trigger", "Enter a valid spoken trigger."],
    ["invalid_expansion", "Enter a valid expansion."],
    ["not_found", "This snippet no longer exists."],
    ["database_unavailable", "Could not save this snippet."],
  ])("keeps the edit dialog open with the text for %s", async (code, text) => {
    fake.answer("save_snippet", () => Promise.reject(code));
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Edit my address" }));
    const dialog = screen.getByRole("dialog", { name: "Edit snippet" });
    expect(within(dialog).getByRole("textbox", { name: "Expansion" }).innerHTML).toBe(
      "<p>1 Main Street</p>",
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Save changes" }));
    await settle();
    expect(within(dialog).getByRole("alert").textContent).toBe(text);
    expect(saves()[0]).toMatchObject({ id: "s1", trigger_text: "my address", enabled: true });
  });

  it("enables and disables from a row's menu", async () => {
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "More actions for sign off" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Enable snippet sign off" }));
    await settle();
    expect(saves()).toEqual([
      {
        id: "s2",
        trigger_text: "sign off",
        expansion_text: "Best wishes",
        expansion_document: stored[1].expansion_document,
        enabled: true,
      },
    ]);
    fake.answer("save_snippet", () => Promise.reject("not_found"));
    fireEvent.click(screen.getByRole("button", { name: "More actions for my address" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Disable snippet my address" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("This snippet no longer exists.");
  });

  it("asks before deleting, keeps the question on failure, and gives the focus back on Keep it", async () => {
    fake.answer("delete_snippet", () => Promise.reject("database_unavailable"));
    await mount();
    const menu = screen.getByRole("button", { name: "More actions for my address" });
    fireEvent.click(menu);
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete my address" }));
    const question = screen.getByRole("alertdialog", { name: "Delete snippet?" });
    expect(question.textContent).toContain('"my address" will be removed from this computer.');
    fireEvent.click(within(question).getByRole("button", { name: "Delete snippet" }));
    await settle();
    expect(screen.getByRole("alertdialog")).not.toBeNull();
    expect(screen.getByRole("alert").textContent).toBe("Could not delete this snippet.");
    fireEvent.click(within(question).getByRole("button", { name: "Keep it" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(document.activeElement).toBe(menu);

    fake.answer("delete_snippet", () => null);
    fireEvent.click(menu);
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete my address" }));
    fireEvent.click(
      within(screen.getByRole("alertdialog")).getByRole("button", { name: "Delete snippet" }),
    );
    await settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(fake.calls.filter((c) => c.command === "delete_snippet").map((c) => c.args)).toEqual([
      { id: "s1" },
      { id: "s1" },
    ]);
  });

  it("formats with the editing commands and inserts a link at the end when nothing is selected", async () => {
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Add new" }));
    const area = screen.getByRole("textbox", { name: "Expansion" });
    area.innerHTML = "<p>See</p><ul><li>x</li></ul>";
    fireEvent.input(area);
    fireEvent.keyDown(area, { key: "B", metaKey: true });
    fireEvent.click(screen.getByRole("button", { name: "Italic (Cmd+I)" }));
    fireEvent.click(screen.getByRole("button", { name: "Numbered list" }));
    expect(vi.mocked(document.execCommand).mock.calls.map((c) => c[0])).toEqual([
      "bold",
      "italic",
      "insertOrderedList",
    ]);

    document.getSelection()!.removeAllRanges();
    fireEvent.keyDown(area, { key: "k", ctrlKey: true });
    const text = screen.getByRole("textbox", { name: "Link text" });
    const url = screen.getByRole("textbox", { name: "URL" }) as HTMLInputElement;
    expect(document.activeElement).toBe(text);
    expect(url.value).toBe(EXAMPLE_URL);
    const apply = screen.getByRole("button", { name: "Apply" });
    expect(apply).toHaveProperty("disabled", true);
    fireEvent.change(text, { target: { value: "the site" } });
    fireEvent.change(url, { target: { value: "ftp://old.example" } });
    expect(apply).toHaveProperty("disabled", true);
    fireEvent.change(url, { target: { value: "  HTTPS://corvane.example/docs " } });
    fireEvent.click(apply);
    expect(area.innerHTML).toBe(
      '<p>See</p><ul><li>x<a href="HTTPS://corvane.example/docs">the site</a></li></ul>',
    );
    expect(screen.queryByRole("textbox", { name: "Link text" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
  });

  it("Tab goes from the trigger into the expansion's editor and on to its toolbar", async () => {
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Add new" }));
    const dialog = screen.getByRole("dialog", { name: "Add snippet" });
    const trigger = within(dialog).getByRole("textbox", { name: "Snippet" });
    const area = within(dialog).getByRole("textbox", { name: "Expansion" });
    expect(document.activeElement).toBe(trigger);
    fireEvent.keyDown(trigger, { key: "Tab", code: "Tab" });
    expect(document.activeElement).toBe(area);
    fireEvent.keyDown(area, { key: "Tab", code: "Tab" });
    expect(document.activeElement).toBe(
      within(dialog).getByRole("button", { name: "Bold (Cmd+B)" }),
    );
    fireEvent.keyDown(document.activeElement!, { key: "Tab", code: "Tab", shiftKey: true });
    fireEvent.keyDown(area, { key: "Tab", code: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(trigger);
  });

  it("tells an empty list from an empty search", async () => {
    stored = [];
    await mount();
    expect(screen.getByText("No snippets yet")).not.toBeNull();
    expect(
      screen.getByText("Create a spoken shortcut for text that you type often."),
    ).not.toBeNull();
  });
});
