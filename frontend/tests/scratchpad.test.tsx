import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type {
  ScratchpadDocument,
  ScratchpadNote,
  ScratchpadNoteInput,
} from "../src/bindings/types";
import { ScratchpadClient } from "../src/clients/scratchpad";
import {
  documentToHtml,
  documentToText,
  emptyDocument,
  readEditor,
} from "../src/views/scratchpad/document";
import { AUTOSAVE_DELAY_MS, ScratchpadStore } from "../src/views/scratchpad/store";
import { COPIED_MS, ScratchpadWindow } from "../src/views/ScratchpadWindow";
import { installFake, type FakeTransport } from "./fakeTransport";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const para = (
  text: string,
  styles: Partial<{ bold: boolean; italic: boolean; underline: boolean }> = {},
) => ({
  kind: "paragraph" as const,
  spans: [{ text, bold: false, italic: false, underline: false, ...styles }],
});
const item = (kind: "bullet" | "numbered", text: string) => ({ ...para(text), kind });
const doc = (...blocks: ScratchpadDocument["blocks"]): ScratchpadDocument => ({ blocks });

function note(
  id: string,
  title: string,
  body = "",
  updated_at = 1_765_800_000_000,
): ScratchpadNote {
  return { id, title, body, document: doc(para(body)), updated_at };
}

describe("scratchpad documents", () => {
  it.each<[string, ScratchpadDocument, string, string]>([
    ["an empty document", emptyDocument(), "<p><br></p>", ""],
    [
      "escapes and line breaks",
      doc(para(`a<b> & "c" 'd'\ne`)),
      "<p>a&lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;<br>e</p>",
      `a<b> & "c" 'd'\ne`,
    ],
    [
      "styles nested bold, italic, underline from the inside out",
      doc(para("x", { bold: true, italic: true, underline: true })),
      "<p><u><em><strong>x</strong></em></u></p>",
      "x",
    ],
    [
      "two lists of two items after a paragraph, numbered from 1",
      doc(
        para("Plan"),
        item("bullet", "milk"),
        item("bullet", "eggs"),
        item("numbered", "call"),
        item("numbered", "pay"),
      ),
      "<p>Plan</p><ul><li>milk</li><li>eggs</li></ul><ol><li>call</li><li>pay</li></ol>",
      "Plan\n• milk\n• eggs\n1. call\n2. pay",
    ],
    [
      "a paragraph between numbered items restarts the count",
      doc(item("numbered", "a"), para(""), item("numbered", "b")),
      "<ol><li>a</li></ol><p><br></p><ol><li>b</li></ol>",
      "1. a\n\n1. b",
    ],
  ])("renders %s", (_, document, html, text) => {
    expect(documentToHtml(document)).toBe(html);
    expect(documentToText(document)).toBe(text);
  });

  const read = (html: string) => {
    const element = document.createElement("div");
    element.innerHTML = html;
    return readEditor(element);
  };

  it.each<[string, string, ScratchpadDocument]>([
    ["an emptied editor", "", emptyDocument()],
    ["a lone line break", "<br>", emptyDocument()],
    [
      "what it rendered itself",
      "<p>Plan</p><ul><li>milk</li></ul><ol><li>pay</li></ol>",
      doc(para("Plan"), item("bullet", "milk"), item("numbered", "pay")),
    ],
    [
      "tags and inline styles of the editing commands",
      '<div><b>a</b><span style="font-weight: 700">b</span><i>c</i><span style="font-style: italic">d</span><u>e</u><span style="text-decoration: underline">f</span><span style="font-weight: 400">g</span></div>',
      doc({
        kind: "paragraph",
        spans: [
          { text: "a", bold: true, italic: false, underline: false },
          { text: "b", bold: true, italic: false, underline: false },
          { text: "c", bold: false, italic: true, underline: false },
          { text: "d", bold: false, italic: true, underline: false },
          { text: "e", bold: false, italic: false, underline: true },
          { text: "f", bold: false, italic: false, underline: true },
          { text: "g", bold: false, italic: false, underline: false },
        ],
      }),
    ],
    [
      "loose text, a line break inside a block and an empty block",
      "first<div>a<br>b</div><div><br></div>",
      doc(
        para("first"),
        { kind: "paragraph", spans: [...para("a").spans, ...para("\n").spans, ...para("b").spans] },
        { kind: "paragraph", spans: [] },
      ),
    ],
    [
      "the items of a list in bold",
      '<ul style="font-weight: bold"><li>y</li></ul>',
      doc({
        ...item("bullet", "y"),
        spans: [{ text: "y", bold: true, italic: false, underline: false }],
      }),
    ],
  ])("reads %s back", (_, html, expected) => {
    expect(read(html)).toEqual(expected);
  });
});

// The store over the real client and a scripted transport: saves that the test answers when it
// wants, and a record of what was sent.
class Core {
  saves: ScratchpadNoteInput[] = [];
  finishes: boolean[] = [];
  pendingSaves: (() => void)[] = [];
  holdSaves = false;
  failSaves = false;
  // Holds the next finish until the test calls finishHeld.
  holdFinish = false;
  finishHeld: (() => void) | null = null;
  next = 1;

  constructor(
    readonly fake: FakeTransport,
    notes: ScratchpadNote[] = [],
  ) {
    fake.answer("list_scratchpad_notes", () => notes);
    fake.answer("save_scratchpad_note", ({ input }) => {
      const sent = input as ScratchpadNoteInput;
      this.saves.push(structuredClone(sent));
      const answer = () => {
        if (this.failSaves) return Promise.reject("storage");
        const id = sent.id ?? `note-${this.next++}`;
        return {
          id,
          title: sent.title.trim() || "Core title",
          body: documentToText(sent.document),
          document: sent.document,
          updated_at: 1,
        };
      };
      if (!this.holdSaves) return answer();
      return new Promise((resolve) => this.pendingSaves.push(() => resolve(answer())));
    });
    fake.answer("finish_scratchpad_close", ({ quit }) => {
      this.finishes.push(quit as boolean);
      if (!this.holdFinish) return null;
      this.holdFinish = false;
      return new Promise<null>((resolve) => (this.finishHeld = () => resolve(null)));
    });
  }
  release() {
    this.pendingSaves.shift()!();
  }
}

const settle = () => act(async () => await vi.advanceTimersByTimeAsync(0));
const typed = (text: string) => doc(para(text));

describe("the scratchpad store", () => {
  let fake: FakeTransport;
  let core: Core;
  let pad: ScratchpadStore;
  beforeEach(async () => {
    vi.useFakeTimers();
    fake = installFake();
    core = new Core(fake);
    pad = new ScratchpadStore(new ScratchpadClient());
    await pad.load();
  });
  afterEach(() => vi.useRealTimers());

  it("saves 300 ms after the last keystroke, not while typing goes on", async () => {
    for (let i = 1; i <= 20; i += 1) {
      pad.edit(typed("x".repeat(i)));
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(core.saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 100);
    expect(core.saves).toEqual([{ id: null, title: "", document: typed("x".repeat(20)) }]);
    expect(pad.activeTab()).toMatchObject({
      id: "note-1",
      version: 20,
      savedVersion: 20,
      title: "Core title",
    });
    expect(pad.snapshot.notes.map((n) => n.id)).toEqual(["note-1"]);
  });

  it("saves an edit made during a save right after it, with the newer content, one save at a time", async () => {
    core.holdSaves = true;
    pad.edit(typed("first"));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    pad.edit(typed("second"));
    pad.rename("Mine");
    const flushed = pad.flush();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(core.saves).toHaveLength(1);
    core.release();
    await vi.advanceTimersByTimeAsync(0);
    // The typed title stays; the second save carries the note's new id.
    expect(pad.activeTab()?.title).toBe("Mine");
    expect(core.saves).toHaveLength(2);
    expect(core.saves[1]).toEqual({ id: "note-1", title: "Mine", document: typed("second") });
    core.release();
    expect(await flushed).toBe(true);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(core.saves).toHaveLength(2);
  });

  it("makes the title from the text at each save until the user names the note", async () => {
    const save = async (change: () => void) => {
      change();
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
      return core.saves.at(-1)!.title;
    };
    // Saved after the first word of a dictation: the rest of it names the note too.
    expect(await save(() => pad.edit(typed("The")))).toBe("");
    expect(await save(() => pad.edit(typed("The plan for Monday")))).toBe("");
    expect(pad.activeTab()?.title).toBe("Core title");
    expect(await save(() => pad.rename("Monday"))).toBe("Monday");
    expect(await save(() => pad.edit(typed("The plan for Tuesday")))).toBe("Monday");
    // A title cleared by the user is made from the text again; a text cleared keeps the title.
    expect(await save(() => pad.rename(" "))).toBe("");
    expect(await save(() => pad.edit(typed("")))).toBe("Core title");
    expect(core.saves).toHaveLength(6);
  });

  it.each<[string, () => void]>([
    ["an untouched draft", () => undefined],
    ["a draft of only spaces", () => (pad.edit(typed("  \n ")), pad.rename("   "))],
  ])("never sends %s", async (_, change) => {
    change();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(await pad.flush()).toBe(true);
    expect(core.saves).toEqual([]);
    expect(pad.activeTab()?.id).toBeNull();
  });

  it("keeps a failed save unsaved, blocks closing and deleting, and clears the error once saved", async () => {
    core.failSaves = true;
    pad.edit(typed("keep me"));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(pad.snapshot.error).toMatchObject({ operation: "save note", code: "storage" });
    const key = pad.snapshot.active;
    await pad.closeTab(key);
    expect(pad.snapshot.tabs.map((t) => t.key)).toEqual([key]);
    expect(await pad.deleteNote("other")).toBe(false);
    expect(fake.calls.map((c) => c.command)).not.toContain("delete_scratchpad_note");
    await pad.close(false);
    expect(core.finishes).toEqual([]);

    core.failSaves = false;
    pad.edit(typed("keep me!"));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(pad.snapshot.error).toBeNull();
    expect(core.saves.at(-1)?.document).toEqual(typed("keep me!"));
  });

  it("answers a quit that arrives while a plain close finishes with a second finish", async () => {
    core.holdFinish = true;
    const closing = pad.close(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(pad.snapshot.closing).toBe(true);
    pad.edit(typed("ignored while closing"));
    expect(pad.activeTab()?.version).toBe(0);
    const quitting = pad.close(true);
    core.finishHeld!();
    await Promise.all([closing, quitting]);
    expect(core.finishes).toEqual([false, true]);
    expect(pad.snapshot.closing).toBe(false);

    // The quit flag does not outlive that close.
    await pad.close(false);
    expect(core.finishes).toEqual([false, true, false]);
  });

  it("saves before it finishes a close", async () => {
    pad.edit(typed("last words"));
    await pad.close(true);
    expect(fake.calls.map((c) => c.command).filter((c) => c !== "list_scratchpad_notes")).toEqual([
      "save_scratchpad_note",
      "finish_scratchpad_close",
    ]);
    expect(core.finishes).toEqual([true]);
  });

  it("leaves one new draft when the last tab closes, and shows the first tab when the shown one goes", async () => {
    pad.newNote();
    expect(pad.snapshot.tabs.map((t) => t.key)).toEqual(["draft-1", "draft-2"]);
    await pad.closeTab("draft-2");
    expect(pad.snapshot.active).toBe("draft-1");
    await pad.closeTab("draft-1");
    expect(pad.snapshot.tabs.map((t) => t.key)).toEqual(["draft-3"]);
    expect(pad.snapshot.active).toBe("draft-3");
  });

  it("deletes a note after saving, closing its tabs", async () => {
    pad.edit(typed("doomed"));
    await pad.flush();
    pad.newNote();
    pad.select("draft-1");
    expect(await pad.deleteNote("note-1")).toBe(true);
    expect(pad.snapshot.tabs.map((t) => t.key)).toEqual(["draft-2"]);
    expect(pad.snapshot.active).toBe("draft-2");
    expect(pad.snapshot.notes).toEqual([]);
  });
});

describe("loading the scratchpad", () => {
  afterEach(() => vi.useRealTimers());

  it("shows the newest note in place of the untouched draft, and opens a note's tab once", async () => {
    const fake = installFake();
    new Core(fake, [note("b", "Newest"), note("a", "Older")]);
    const pad = new ScratchpadStore(new ScratchpadClient());
    await Promise.all([pad.load(), pad.load()]);
    expect(fake.calls.filter((c) => c.command === "list_scratchpad_notes")).toHaveLength(1);
    expect(pad.snapshot).toMatchObject({
      loaded: true,
      active: "b",
      tabs: [{ key: "b", id: "b", title: "Newest" }],
    });
    pad.open(pad.snapshot.notes[1]);
    pad.open(pad.snapshot.notes[0]);
    pad.open(pad.snapshot.notes[1]);
    expect(pad.snapshot.tabs.map((t) => t.key)).toEqual(["b", "a"]);
    expect(pad.snapshot.active).toBe("a");
  });

  it("keeps a failure without marking the notes loaded, and reads again on retry", async () => {
    const fake = installFake();
    fake.answer("list_scratchpad_notes", () => Promise.reject("storage"));
    const pad = new ScratchpadStore(new ScratchpadClient());
    await pad.load();
    expect(pad.snapshot).toMatchObject({ loaded: false, error: { operation: "load notes" } });
    fake.answer("list_scratchpad_notes", () => []);
    await pad.retryLoad();
    expect(pad.snapshot).toMatchObject({ loaded: true, error: null });
  });
});

describe("the scratchpad window", () => {
  let fake: FakeTransport;
  let core: Core;
  beforeEach(() => {
    vi.useFakeTimers();
    fake = installFake();
    core = new Core(fake, [
      note("n1", "Groceries", "milk and eggs"),
      note("n2", "Ideas", "a boat"),
    ]);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    delete (document as { execCommand?: unknown }).execCommand;
  });

  const mount = async () => {
    render(<ScratchpadWindow client={new ScratchpadClient()} />);
    await settle();
  };

  it("starts by loading, listening for close requests, then reporting ready, and closes on a request", async () => {
    await mount();
    const commands = fake.calls.map((c) => c.command);
    expect(commands).toContain("ready_scratchpad");
    expect(fake.listened).toContain("scratchpad://close-request");
    expect(screen.getByTestId("scratchpad-window").dataset.dictationDocument).toBe("n1");
    expect(screen.getByLabelText<HTMLInputElement>("Note title").value).toBe("Groceries");
    expect(screen.getByRole("textbox", { name: "Note text" }).innerHTML).toBe(
      "<p>milk and eggs</p>",
    );
    act(() => fake.deliver("scratchpad://close-request", true));
    await settle();
    expect(core.finishes).toEqual([true]);
  });

  it("saves what is typed in the editor and shows the save status", async () => {
    await mount();
    const editor = screen.getByRole("textbox", { name: "Note text" });
    editor.querySelector("p")!.innerHTML = "milk, eggs and <b>bread</b>";
    fireEvent.input(editor);
    expect(screen.getByText("Saving…")).not.toBeNull();
    await act(async () => await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS));
    expect(core.saves.at(-1)?.document.blocks[0].spans).toEqual([
      { text: "milk, eggs and ", bold: false, italic: false, underline: false },
      { text: "bread", bold: true, italic: false, underline: false },
    ]);
    expect(screen.getByText("Saved on this device")).not.toBeNull();
    // The editor's own content was not replaced by the re-render.
    expect(editor.innerHTML).toBe("<p>milk, eggs and <b>bread</b></p>");
  });

  it("pastes only the clipboard's plain text, as typed", async () => {
    const typedText = vi.fn(() => true);
    document.execCommand = typedText as unknown as Document["execCommand"];
    await mount();
    const editor = screen.getByRole("textbox", { name: "Note text" });
    fireEvent.paste(editor, {
      clipboardData: {
        getData: (type: string) => (type === "text/plain" ? "plain words" : "<b>rich</b>"),
      },
    });
    expect(typedText).toHaveBeenCalledWith("insertText", false, "plain words");
  });

  it("copies the shown note as text and HTML, and shows Copied for 1400 ms", async () => {
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await settle();
    expect(fake.calls.find((c) => c.command === "copy_scratchpad_note")?.args).toEqual({
      text: "milk and eggs",
      html: "<p>milk and eggs</p>",
    });
    expect(screen.getByRole("button", { name: "Copied" })).not.toBeNull();
    await act(async () => await vi.advanceTimersByTimeAsync(COPIED_MS - 1));
    expect(screen.queryByRole("button", { name: "Copied" })).not.toBeNull();
    await act(async () => await vi.advanceTimersByTimeAsync(1));
    expect(screen.getByRole("button", { name: "Copy" })).not.toBeNull();
  });

  it("finds notes by title or text and opens the one chosen", async () => {
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Search notes" }));
    const dialog = screen.getByRole("dialog", { name: "Search notes" });
    fireEvent.change(within(dialog).getByRole("searchbox", { name: "Search notes" }), {
      target: { value: "BOAT" },
    });
    expect(
      within(dialog)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["Ideasa boat"]);
    fireEvent.change(within(dialog).getByRole("searchbox"), {
      target: { value: "nothing like it" },
    });
    expect(within(dialog).getByText("No notes found.")).not.toBeNull();
    fireEvent.change(within(dialog).getByRole("searchbox"), { target: { value: "" } });
    fireEvent.click(within(dialog).getByText("Ideas"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByTestId("scratchpad-window").dataset.dictationDocument).toBe("n2");
    expect(screen.getByRole("textbox", { name: "Note text" }).innerHTML).toBe("<p>a boat</p>");
  });

  it("asks before deleting a note and keeps the question open when the deletion fails", async () => {
    fake.answer("delete_scratchpad_note", () => Promise.reject("storage"));
    await mount();
    fireEvent.click(screen.getAllByRole("button", { name: "Delete note" })[1]);
    const dialog = screen.getByRole("dialog", {
      name: "Are you sure you want to delete this note?",
    });
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Cancel" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Yes, delete it" }));
    await settle();
    expect(within(dialog).getByText("Scratchpad could not complete delete note")).not.toBeNull();
    fake.answer("delete_scratchpad_note", () => null);
    fireEvent.click(within(dialog).getByRole("button", { name: "Yes, delete it" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByText("Ideas")).toBeNull();
  });
});
