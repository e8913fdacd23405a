import { act, fireEvent, render, screen } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { editorDictationTransport } from "../src/editorDictation";
import { ToastProvider, useToast, type Toast } from "../src/toasts";
import { installFake } from "./fakeTransport";

function Show({ toasts }: { toasts: Toast[] }) {
  const show = useToast();
  useEffect(() => toasts.forEach(show), [show, toasts]);
  return null;
}

describe("toasts", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows at most three, the newest, each for 5000 ms unless it says otherwise", () => {
    const toasts = ["one", "two", "three", "four"].map((title) => ({ title }));
    render(
      <ToastProvider>
        <Show toasts={[...toasts, { title: "long", durationMs: 9000 }]} />
      </ToastProvider>,
    );
    expect(
      screen.getAllByRole("status").map((t) => t.querySelector(".toast-title")?.textContent),
    ).toEqual(["three", "four", "long"]);
    act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect(screen.getAllByRole("status")).toHaveLength(1);
    act(() => {
      vi.advanceTimersByTime(4000);
    });
    expect(screen.queryAllByRole("status")).toHaveLength(0);
  });

  it("dismisses a toast from its screen-reader control", () => {
    render(
      <ToastProvider>
        <Show toasts={[{ title: "saved", description: "All stored" }]} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText("Dismiss notification"));
    expect(screen.queryAllByRole("status")).toHaveLength(0);
  });
});

describe("the editor dictation transport", () => {
  it("hears requests addressed to its window and ignores an error code in the reply", async () => {
    const fake = installFake();
    const heard: unknown[] = [];
    await editorDictationTransport("scratchpad").listen((request) => heard.push(request));
    const request = (id: string) => ({ kind: "capture", request_id: id, target_id: "t" }) as const;
    fake.deliver("editor-dictation://request", request("a"), "hub");
    fake.deliver("editor-dictation://request", request("b"), "scratchpad");
    expect(heard).toEqual([request("b")]);

    const transport = editorDictationTransport("scratchpad");
    fake.answer("reply_editor_dictation", () => Promise.reject("not_found"));
    await expect(transport.reply("b", true)).resolves.toBeUndefined();
    expect(fake.calls.at(-1)).toEqual({
      command: "reply_editor_dictation",
      args: { requestId: "b", accepted: true },
    });
    const broken = new Error("bridge gone");
    fake.answer("reply_editor_dictation", () => Promise.reject(broken));
    await expect(transport.reply("b", false)).rejects.toBe(broken);
  });
});
