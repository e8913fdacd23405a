import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LocalDictationRequest } from "../src/bindings/types";
import {
  EditorDictationBridge,
  FOCUS_WAIT_MS,
  NOT_READY_TITLE,
  type EditorDictationTransport,
} from "../src/editorDictation";
import type { Unlisten } from "../src/ipc/transport";
import { ToastProvider } from "../src/toasts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A transport under the test's control: each listen call waits until the test settles it; the
// replies are recorded.
class ScriptedTransport implements EditorDictationTransport {
  handler: ((request: LocalDictationRequest) => void) | null = null;
  listens: { resolve: (unlisten: Unlisten) => void; reject: (error: unknown) => void }[] = [];
  unlistened = 0;
  replies: [string, boolean][] = [];
  failReplies = false;

  listen(handler: (request: LocalDictationRequest) => void) {
    return new Promise<Unlisten>((resolve, reject) => {
      this.listens.push({
        resolve: (unlisten) => {
          this.handler = handler;
          resolve(unlisten);
        },
        reject,
      });
    });
  }
  async reply(requestId: string, accepted: boolean) {
    this.replies.push([requestId, accepted]);
    if (this.failReplies) throw new Error("bridge gone");
  }
  async accept() {
    await act(async () => this.listens.at(-1)!.resolve(() => void (this.unlistened += 1)));
  }
  async send(request: LocalDictationRequest) {
    await act(async () => this.handler!(request));
    return this.replies.at(-1)![1];
  }
  capture(target = "t1") {
    return this.send({ kind: "capture", request_id: `c-${target}`, target_id: target });
  }
  insert(text: string, target = "t1") {
    return this.send({ kind: "insert", request_id: `i-${target}`, target_id: target, text });
  }
}

function mount(transport: ScriptedTransport, content: ReactNode) {
  return render(
    <ToastProvider>
      <EditorDictationBridge transport={transport}>{content}</EditorDictationBridge>
    </ToastProvider>,
  );
}

// A controlled field, as the views write them: the value shown is the state React holds.
function Controlled({ initial, scope }: { initial: string; scope?: string }) {
  const [value, setValue] = useState(initial);
  const field = (
    <textarea aria-label="Body" value={value} onChange={(e) => setValue(e.target.value)} />
  );
  return (
    <>
      {scope === undefined ? field : <div data-dictation-document={scope}>{field}</div>}
      <output>{value}</output>
      <input aria-label="Other" />
    </>
  );
}

function select(node: Node, start: number, end = start, focusNode: Node = node) {
  const range = document.createRange();
  range.setStart(node, start);
  range.setEnd(focusNode, end);
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
}

describe("the editor dictation bridge", () => {
  let transport: ScriptedTransport;
  beforeEach(async () => {
    transport = new ScriptedTransport();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    document.getSelection()?.removeAllRanges();
  });

  describe("into a text field", () => {
    beforeEach(async () => {
      mount(transport, <Controlled initial="abcdefghij" scope="draft-1" />);
      await transport.accept();
    });

    it("puts the text in place of the selection with the caret after it, and the view sees it", async () => {
      const field = screen.getByLabelText<HTMLTextAreaElement>("Body");
      const inputs: { inputType: string; data: string | null }[] = [];
      field.addEventListener("input", (e) =>
        inputs.push({ inputType: (e as InputEvent).inputType, data: (e as InputEvent).data }),
      );
      field.focus();
      field.setSelectionRange(3, 7);
      expect(await transport.capture()).toBe(true);
      // After a word: the separating space is part of what was typed.
      expect(await transport.insert("XY")).toBe(true);
      expect(field.value).toBe("abc XYhij");
      expect([field.selectionStart, field.selectionEnd]).toEqual([6, 6]);
      expect(screen.getByRole("status").textContent).toBe("abc XYhij");
      expect(inputs).toEqual([{ inputType: "insertText", data: " XY" }]);
      // The capture was used up: a second insert finds nothing.
      expect(await transport.insert("again")).toBe(false);
    });

    it.each<[string, (field: HTMLTextAreaElement) => void]>([
      ["the focus moved to another field", () => screen.getByLabelText("Other").focus()],
      [
        "the user typed into the field",
        (field) => fireEvent.change(field, { target: { value: "abcdefghijk" } }),
      ],
      ["the selection moved", (field) => field.setSelectionRange(2, 7)],
      ["the selection's direction changed", (field) => field.setSelectionRange(3, 7, "backward")],
      ["the field became read-only", (field) => (field.readOnly = true)],
      [
        "the editor switched to another document",
        (field) => field.parentElement!.setAttribute("data-dictation-document", "draft-2"),
      ],
    ])("refuses the insert when %s", async (_, change) => {
      const field = screen.getByLabelText<HTMLTextAreaElement>("Body");
      field.focus();
      field.setSelectionRange(3, 7, "forward");
      expect(await transport.capture()).toBe(true);
      act(() => change(field));
      expect(await transport.insert("XY")).toBe(false);
      expect(field.value).not.toContain("XY");
    });

    it("keeps the capture for the right target when an insert names another", async () => {
      const field = screen.getByLabelText<HTMLTextAreaElement>("Body");
      field.focus();
      field.setSelectionRange(10, 10);
      await transport.capture("t1");
      expect(await transport.insert("wrong", "t0")).toBe(false);
      expect(await transport.insert("!", "t1")).toBe(true);
      expect(field.value).toBe("abcdefghij!");
    });

    // While a held shortcut grabs the keyboard the window counts as unfocused, and the page
    // hears of the focus coming back after the request that the release sent.
    describe("while the window's focus is away", () => {
      const replies = () => transport.replies.map(([, accepted]) => accepted);
      let hasFocus: ReturnType<typeof vi.spyOn>;
      beforeEach(() => {
        vi.useFakeTimers();
        const field = screen.getByLabelText<HTMLTextAreaElement>("Body");
        field.focus();
        field.setSelectionRange(3, 7);
        hasFocus = vi.spyOn(document, "hasFocus").mockReturnValue(false);
      });
      afterEach(() => vi.restoreAllMocks());
      const sendCapture = () =>
        act(() => transport.handler!({ kind: "capture", request_id: "c", target_id: "t1" }));
      const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

      it.each<[string, () => void]>([
        ["its focus event", () => window.dispatchEvent(new FocusEvent("focus"))],
        ["a later look", () => undefined],
      ])("answers a capture once the focus is back, told by %s", async (_, tell) => {
        sendCapture();
        await wait(FOCUS_WAIT_MS / 2);
        expect(replies()).toEqual([]);
        hasFocus.mockReturnValue(true);
        tell();
        await wait(50);
        expect(replies()).toEqual([true]);
        expect(await transport.insert("XY")).toBe(true);
        expect(screen.getByLabelText<HTMLTextAreaElement>("Body").value).toBe("abc XYhij");
      });

      it("refuses a capture when the focus does not come back in time", async () => {
        sendCapture();
        await wait(FOCUS_WAIT_MS - 50);
        expect(replies()).toEqual([]);
        await wait(50);
        expect(replies()).toEqual([false]);
        hasFocus.mockReturnValue(true);
        expect(await transport.insert("XY")).toBe(false);
      });
    });

    it("forgets an earlier capture when a newer one finds nothing", async () => {
      const field = screen.getByLabelText<HTMLTextAreaElement>("Body");
      field.focus();
      await transport.capture("t1");
      act(() => field.blur());
      expect(await transport.capture("t2")).toBe(false);
      act(() => field.focus());
      expect(await transport.insert("XY", "t1")).toBe(false);
    });
  });

  // A dictation after a word is one space apart from it, as in other applications.
  it.each<[string, string, number, string, string]>([
    ["after a word", "Then ask", 8, "hello world", "Then ask hello world"],
    ["after a digit, before one", "page 4", 6, "2", "page 4 2"],
    ["after a letter of another script", "Привет", 6, "мир", "Привет мир"],
    ["between two words", "Then world", 4, "hello", "Then hello world"],
    ["after a space", "Then ", 5, "hello", "Then hello"],
    ["after a line break", "Then\n", 5, "hello", "Then\nhello"],
    ["after a full stop", "Done.", 5, "hello world", "Done. hello world"],
    ["after a comma", "Yes,", 4, "hello", "Yes, hello"],
    ["after a semicolon", "one;", 4, "two", "one; two"],
    ["after a colon", "Note:", 5, "hello", "Note: hello"],
    ["after a question mark", "Really?", 7, "yes", "Really? yes"],
    ["after an exclamation mark", "Wow!", 4, "ok", "Wow! ok"],
    ["after an ellipsis", "Well\u2026", 5, "ok", "Well\u2026 ok"],
    ["after a closing bracket", "(see above)", 11, "then", "(see above) then"],
    ["after a closing quotation mark", "\u201cYes.\u201d", 6, "then", "\u201cYes.\u201d then"],
    ["after a closing straight quote", 'said "yes."', 11, "then", 'said "yes." then'],
    ["after an opening straight quote", 'said "', 6, "yes", 'said "yes'],
    ["after an opening bracket", "(", 1, "hello", "(hello"],
    ["after an opening quotation mark", "\u201c", 1, "hello", "\u201chello"],
    ["after a full stop and a space", "Done. ", 6, "hello", "Done. hello"],
    ["after a full stop, at the start of a line", "Done.\n", 6, "hello", "Done.\nhello"],
    ["after a hyphen", "well-", 5, "known", "well-known"],
    ["before punctuation", "Then", 4, ", dear", "Then, dear"],
    ["at the start", "world", 0, "hello", "helloworld"],
  ])("separates a dictation %s by the spacing rule", async (...row) => {
    const [, value, caret, text, expected] = row;
    mount(transport, <Controlled initial={value} />);
    await transport.accept();
    const field = screen.getByLabelText<HTMLTextAreaElement>("Body");
    field.focus();
    field.setSelectionRange(caret, caret);
    await transport.capture();
    expect(await transport.insert(text)).toBe(true);
    expect(field.value).toBe(expected);
    const end = expected.length - (value.length - caret);
    expect([field.selectionStart, field.selectionEnd]).toEqual([end, end]);
  });

  it.each([
    ["a password field", <input aria-label="Target" type="password" defaultValue="secret" />],
    ["an email field", <input aria-label="Target" type="email" />],
    ["a disabled field", <input aria-label="Target" disabled />],
    [
      "a field in a disabled fieldset",
      <fieldset disabled>
        <input aria-label="Target" />
      </fieldset>,
    ],
    ["a read-only field", <textarea aria-label="Target" readOnly />],
    ["a button", <button aria-label="Target">Go</button>],
    [
      "a scope without a document id",
      <div data-dictation-document="">
        <input aria-label="Target" />
      </div>,
    ],
  ])("captures nothing in %s", async (_, content) => {
    mount(transport, content);
    await transport.accept();
    const target = screen.getByLabelText<HTMLElement>("Target");
    // A disabled element takes no focus; its being active is what would matter.
    vi.spyOn(document, "activeElement", "get").mockReturnValue(target);
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    expect(await transport.capture()).toBe(false);
    vi.restoreAllMocks();
  });

  it("captures a single-line search field", async () => {
    mount(transport, <input aria-label="Target" type="search" defaultValue="cats" />);
    await transport.accept();
    const field = screen.getByLabelText<HTMLInputElement>("Target");
    field.focus();
    field.setSelectionRange(4, 4);
    await transport.capture();
    expect(await transport.insert(" and dogs")).toBe(true);
    expect(field.value).toBe("cats and dogs");
  });

  describe("into rich text", () => {
    let insertText: ReturnType<typeof vi.fn>;
    beforeEach(async () => {
      insertText = vi.fn(() => true);
      document.execCommand = insertText as unknown as Document["execCommand"];
      mount(
        transport,
        <div data-dictation-document="note-1">
          <div aria-label="Note text" contentEditable suppressContentEditableWarning tabIndex={0}>
            <p>Hello world</p>
          </div>
        </div>,
      );
      await transport.accept();
    });
    afterEach(() => {
      delete (document as { execCommand?: unknown }).execCommand;
    });

    const editor = () => screen.getByLabelText<HTMLElement>("Note text");
    const text = () => editor().querySelector("p")!.firstChild as Text;

    it("inserts as typed text at the unchanged selection and answers the command's outcome", async () => {
      editor().focus();
      select(text(), 5);
      expect(await transport.capture()).toBe(true);
      expect(await transport.insert(", dear")).toBe(true);
      expect(insertText).toHaveBeenCalledWith("insertText", false, ", dear");

      insertText.mockReturnValue(false);
      select(text(), 5);
      await transport.capture();
      expect(await transport.insert("x")).toBe(false);
    });

    it.each<[string, () => void]>([
      ["its content changed", () => text().appendData("!")],
      ["the selection moved", () => select(text(), 2)],
      ["the selection left the editor", () => document.getSelection()!.removeAllRanges()],
      ["it was marked read-only", () => editor().setAttribute("aria-readonly", "true")],
      [
        "the note shown changed",
        () => editor().parentElement!.setAttribute("data-dictation-document", "note-2"),
      ],
    ])("refuses the insert when %s", async (_, change) => {
      editor().focus();
      select(text(), 5);
      await transport.capture();
      change();
      expect(await transport.insert("x")).toBe(false);
      expect(insertText).not.toHaveBeenCalled();
    });

    it.each<[string, () => void, string]>([
      ["after a word", () => select(text(), 11), " again"],
      ["after a word in bold", () => select(boldTail(), 0), " again"],
      ["after a space", () => select(text(), 6), "again"],
      ["at the start of the next paragraph", () => select(second(), 0), "again"],
      ["after a line break", () => select(afterBreak(), 0), "again"],
    ])(
      "inserts rich text %s with a space only where the spacing rule puts one",
      async (_, at, typed) => {
        editor().innerHTML = "<p>Hello world</p><p>Then <strong>ask</strong>more<br>next</p>";
        editor().focus();
        at();
        await transport.capture();
        expect(await transport.insert("again")).toBe(true);
        expect(insertText).toHaveBeenCalledWith("insertText", false, typed);
      },
    );
    it.each<[string, () => void, string]>([
      ["after a full stop", () => select(editor().querySelector("em")!.firstChild!, 5), " again"],
      ["after a closing bracket", () => select(closing(), 1), " again"],
      ["after an opening bracket", () => select(opening(), 1), "again"],
    ])("inserts rich text %s by the same spacing rule", async (_, at, typed) => {
      editor().innerHTML = "<p><em>Done.</em></p><p>(<br>)</p>";
      editor().focus();
      at();
      await transport.capture();
      expect(await transport.insert("again")).toBe(true);
      expect(insertText).toHaveBeenCalledWith("insertText", false, typed);
    });
    const opening = () => editor().querySelectorAll("p")[1].firstChild as Text;
    const closing = () => editor().querySelector("br")!.nextSibling as Text;
    const second = () => editor().querySelectorAll("p")[1].firstChild as Text;
    const boldTail = () => editor().querySelector("strong")!.nextSibling as Text;
    const afterBreak = () => editor().querySelector("br")!.nextSibling as Text;

    it("captures nothing when the selection is not inside the editor", async () => {
      editor().focus();
      select(document.body, 0);
      expect(await transport.capture()).toBe(false);
    });
  });

  describe("its subscription", () => {
    beforeEach(() => vi.useFakeTimers());
    const toast = () => screen.queryByText(NOT_READY_TITLE);

    it("shows a persistent toast when listening is not set up in 2000 ms, and Retry sets it up again", async () => {
      mount(transport, <input aria-label="Target" />);
      act(() => {
        vi.advanceTimersByTime(1999);
      });
      expect(toast()).toBeNull();
      act(() => {
        vi.advanceTimersByTime(1);
      });
      expect(toast()).not.toBeNull();
      act(() => {
        vi.advanceTimersByTime(60_000);
      });
      expect(toast()).not.toBeNull();

      // The first listen answering late is dropped at once.
      await act(async () => transport.listens[0].resolve(() => void (transport.unlistened += 1)));
      expect(transport.unlistened).toBe(1);

      fireEvent.click(screen.getByRole("button", { name: "Retry" }));
      expect(toast()).toBeNull();
      expect(transport.listens).toHaveLength(2);
      await transport.accept();
      act(() => {
        vi.advanceTimersByTime(5000);
      });
      expect(toast()).toBeNull();
      screen.getByLabelText("Target").focus();
      expect(await transport.capture()).toBe(true);
    });

    it.each<[string, () => Promise<void>]>([
      [
        "listening is refused",
        async () => act(async () => transport.listens[0].reject(new Error("no"))),
      ],
      [
        "a reply fails",
        async () => {
          await transport.accept();
          transport.failReplies = true;
          await transport.capture();
        },
      ],
    ])("shows the toast when %s, and no longer answers", async (_, fault) => {
      mount(transport, <input aria-label="Target" />);
      await fault();
      expect(toast()).not.toBeNull();
      const before = transport.replies.length;
      transport.handler?.({ kind: "capture", request_id: "late", target_id: "t" });
      expect(transport.replies).toHaveLength(before);
    });

    it("stops listening when the page's content goes", async () => {
      const view = mount(transport, <input aria-label="Target" />);
      await transport.accept();
      view.unmount();
      expect(transport.unlistened).toBe(1);
    });
  });
});
