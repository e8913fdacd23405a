import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type {
  NotetakerError,
  NotetakerNote,
  NotetakerSegment,
  NotetakerSnapshot,
} from "../src/bindings/types";
import { NotetakerClient } from "../src/clients/notetaker";
import { markdownExport } from "../src/notetaker/format";
import { notetakerStoreFor } from "../src/notetaker/notetakerStore";
import { HubNotetakerSection } from "../src/views/notetaker/HubNotetakerSection";
import { NotetakerWorkspace } from "../src/views/notetaker/NotetakerWorkspace";
import { makeNote, ScriptedCore, settle } from "./notetakerFixture";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const said = (
  id: string,
  start_ms: number,
  text: string,
  source: NotetakerSegment["source"] = "microphone",
) => ({
  id,
  source,
  start_ms,
  end_ms: start_ms + 15_000,
  text,
});

let core: ScriptedCore;
let client: NotetakerClient;

async function flushAll() {
  await act(async () => await settle());
}

async function mount(
  notes: NotetakerNote[],
  snapshot: Partial<NotetakerSnapshot> = {},
  view: "floating" | "inline" | "hub" = "floating",
) {
  core = new ScriptedCore(notes);
  core.snapshot = { ...core.snapshot, ...snapshot };
  client = new NotetakerClient();
  const element =
    view === "hub" ? (
      <HubNotetakerSection
        client={null as never}
        notetaker={client}
        navigate={() => {}}
        reopenOnboarding={() => {}}
      />
    ) : (
      <NotetakerWorkspace client={client} floating={view === "floating"} onBack={() => {}} />
    );
  const result = render(<StrictMode>{element}</StrictMode>);
  await flushAll();
  return result;
}

const button = (name: string) => screen.getByRole("button", { name });
const click = async (name: string) => {
  fireEvent.click(button(name));
  await flushAll();
};

afterEach(() => {
  cleanup();
  if (client) notetakerStoreFor(client).dispose();
});

describe("the notetaker workspace", () => {
  it("shows the shown note's title, date and save status, and names it as the dictation document", async () => {
    const { container } = await mount([makeNote("a", { title: "Standup" })], { note_id: "a" });
    expect((screen.getByRole("textbox", { name: "Meeting title" }) as HTMLInputElement).value).toBe(
      "Standup",
    );
    expect(screen.getByText(/Saved locally$/)).toBeTruthy();
    expect(container.querySelector('[data-dictation-document="a"]')).not.toBeNull();
    fireEvent.change(screen.getByRole("textbox", { name: "My thoughts" }), {
      target: { value: "ask" },
    });
    expect(screen.getByText(/Unsaved edits$/)).toBeTruthy();
  });

  it.each([
    ["a new note", {}, {}, "Start recording", false],
    ["a note with a duration", { duration_ms: 1000 }, {}, "Resume", false],
    ["a note with segments", { segments: [said("s", 0, "hi")] }, {}, "Resume", false],
    ["a paused note", {}, { phase: "paused" as const }, "Resume", false],
    ["a note with audio waiting", { pending_audio_chunks: 2 }, {}, "Start recording", true],
  ])("offers the capture button for %s", async (_, fields, snapshot, label, disabled) => {
    await mount([makeNote("a", fields)], { note_id: "a", ...snapshot });
    expect((button(label) as HTMLButtonElement).disabled).toBe(disabled);
  });

  it("records after the consent dialog, then pauses and stops", async () => {
    await mount([makeNote("a")], { note_id: "a" });
    await click("Start recording");
    const dialog = screen.getByRole("dialog", { name: "Microphone and system audio" });
    expect(dialog.textContent).toContain("Ask participants for consent before recording.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Start recording" }));
    await flushAll();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(core.calls("start_notetaker_note")).toEqual([{ id: "a" }]);
    expect(screen.getByText("Recording")).toBeTruthy();
    expect(screen.getByText("Mic connected · System audio connected")).toBeTruthy();
    await click("Pause");
    expect(screen.getByText("Paused")).toBeTruthy();
    await click("Stop");
    expect(core.calls("stop_notetaker_note")).toHaveLength(1);
    expect(screen.getByText("Not recording")).toBeTruthy();
  });

  it.each([
    ["not_enabled", "Turn on the on-device language model to use summaries."],
    [
      "device_not_eligible",
      "The on-device language model cannot run on this computer, so summaries are not supported.",
    ],
    [
      "model_not_ready",
      "The on-device language model is still being downloaded or prepared. Check again when it is ready.",
    ],
    [
      "unavailable",
      "Summaries are unavailable: the on-device language model cannot be used on this computer.",
    ],
  ])("says why summaries are off (%s) once the window regains the focus", async (reason, text) => {
    await mount([makeNote("a")], { note_id: "a" });
    const notice = `${text} You can record and keep your transcript without a summary.`;
    expect(screen.queryByText(notice)).toBeNull();
    core.availability = reason;
    fireEvent.focus(window);
    await flushAll();
    expect(screen.getByText(notice)).toBeTruthy();
  });

  it("keeps the summary button disabled for a transcript of gaps and blank text", async () => {
    await mount([makeNote("a", { segments: [said("g", 0, "", "gap"), said("s", 0, "   ")] })], {
      note_id: "a",
    });
    fireEvent.click(screen.getByRole("tab", { name: /Summary/ }));
    expect((button("Generate summary") as HTMLButtonElement).disabled).toBe(true);
  });

  it("asks before replacing an edited summary and sends the revision it captured", async () => {
    const note = makeNote("a", {
      summary: "Mine",
      summary_edited: true,
      revision: 4,
      segments: [said("s", 0, "Talk")],
    });
    await mount([note], { note_id: "a" });
    fireEvent.click(screen.getByRole("tab", { name: /Summary/ }));
    await click("Regenerate summary");
    const dialog = screen.getByRole("dialog", { name: "Replace your edited summary?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Replace summary" }));
    await flushAll();
    expect(core.calls("generate_notetaker_summary")).toEqual([
      { id: "a", replaceEdited: true, expectedRevision: 4 },
    ]);
  });

  it("renders the summary preview: a heading, one list of two items and a paragraph", async () => {
    await mount([makeNote("a", { summary: "## Agenda\n- one\n- two\nclosing words" })], {
      note_id: "a",
    });
    fireEvent.click(screen.getByRole("tab", { name: /Summary/ }));
    const preview = screen.getByRole("document", { name: "Meeting summary" });
    expect(within(preview).getByRole("heading", { level: 2 }).textContent).toBe("Agenda");
    expect(within(preview).getAllByRole("list")).toHaveLength(1);
    expect(
      within(preview)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["one", "two"]);
    expect(preview.querySelector("p")?.textContent).toBe("closing words");
  });

  it("moves between tabs with the arrow keys, wrapping round, and Home and End", async () => {
    await mount([makeNote("a")], { note_id: "a" });
    const tabs = () => screen.getAllByRole("tab");
    const selected = () =>
      tabs().find((t) => t.getAttribute("aria-selected") === "true")?.textContent;
    for (const [key, expected] of [
      ["ArrowLeft", "✦ Summary"],
      ["ArrowRight", "My thoughts"],
      ["End", "✦ Summary"],
      ["Home", "My thoughts"],
      ["ArrowRight", "Transcript"],
    ]) {
      fireEvent.keyDown(
        document.activeElement && tabs().includes(document.activeElement as HTMLElement)
          ? document.activeElement
          : tabs()[0],
        { key },
      );
      expect(selected()).toBe(expected);
      expect(document.activeElement?.textContent).toBe(expected);
    }
  });

  it("stops following the transcript when scrolled up and offers Jump to latest", async () => {
    await mount([makeNote("a", { segments: [said("s1", 0, "First")] })], { note_id: "a" });
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    const panel = screen.getByRole("tabpanel");
    Object.defineProperty(panel, "scrollHeight", { configurable: true, value: 1000 });
    Object.defineProperty(panel, "clientHeight", { configurable: true, value: 200 });
    panel.scrollTop = 300;
    fireEvent.scroll(panel);
    expect(button("Jump to latest")).toBeTruthy();
    core.notes.set(
      "a",
      makeNote("a", { segments: [said("s1", 0, "First"), said("s2", 15_000, "Second")] }),
    );
    core.changed("a");
    await flushAll();
    expect(screen.getByText("Second")).toBeTruthy();
    expect(panel.scrollTop).toBe(300);
    await click("Jump to latest");
    expect(panel.scrollTop).toBe(1000);
    expect(screen.queryByRole("button", { name: "Jump to latest" })).toBeNull();
  });

  it("says in the transcript where saved audio could not be transcribed", async () => {
    const lost = "Some saved audio could not be transcribed.";
    await mount(
      [
        makeNote("a", {
          segments: [
            said("s1", 0, "First"),
            said("g", 15_000, lost, "gap"),
            said("s2", 30_000, "Third"),
          ],
        }),
      ],
      { note_id: "a" },
    );
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    const gap = screen.getByText(lost).closest("li");
    expect(gap?.className).toBe("notetaker-gap");
    expect(within(gap as HTMLElement).getByText("Recording gap · 00:15")).toBeTruthy();
  });

  it("copies the Markdown export and keeps showing Copied", async () => {
    const note = makeNote("a", { title: "Sync", thoughts: "Think" });
    await mount([note], { note_id: "a" });
    await click("Copy Markdown");
    expect(core.calls("copy_text")).toEqual([{ text: markdownExport(note) }]);
    await click("Copy");
    expect(core.calls("copy_text")[1]).toEqual({ text: "Think" });
    expect(screen.getByText("Copied")).toBeTruthy();
  });

  it("shows the notes list after the shown note is deleted in the notetaker window", async () => {
    await mount([makeNote("a", { title: "Gone" }), makeNote("b", { title: "Stays" })], {
      note_id: "a",
    });
    await click("Delete note");
    fireEvent.click(
      within(screen.getByRole("dialog", { name: "Delete this note?" })).getByRole("button", {
        name: "Delete note",
      }),
    );
    await flushAll();
    const list = screen.getByRole("navigation", { name: "Notes" });
    expect(
      within(list)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["New note", expect.stringContaining("Stays")]);
    expect(screen.getByRole("heading", { name: "Notetaker" })).toBeTruthy();
  });

  it("shows a stale save's banner with Retry saving, which stores the draft", async () => {
    await mount([makeNote("a")], { note_id: "a" });
    core.change("a", { summary: "Elsewhere" });
    fireEvent.change(screen.getByRole("textbox", { name: "My thoughts" }), {
      target: { value: "Draft" },
    });
    await act(async () => {
      await notetakerStoreFor(client).flush();
    });
    expect(screen.getByRole("alert").textContent).toContain("This note changed in another window.");
    await click("Retry saving");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(core.notes.get("a")).toMatchObject({ thoughts: "Draft", summary: "Elsewhere" });
  });

  // System audio is what the desktop's default output plays: where it fails, the sound settings
  // are where it is mended. A microphone failure is not mended there.
  it.each<[NotetakerError, boolean]>([
    ["system_audio_unavailable", true],
    ["system_audio_denied", true],
    ["microphone_unavailable", false],
    ["capture_failed", false],
  ])("offers the sound settings for %s: %s", async (error, offered) => {
    await mount([makeNote("a")], { note_id: "a", phase: "error", error });
    const open = within(screen.getByRole("alert")).queryByRole("button", {
      name: "Open audio settings",
    });
    expect(open !== null).toBe(offered);
    if (open) {
      fireEvent.click(open);
      await flushAll();
      expect(core.calls("open_notetaker_audio_settings")).toHaveLength(1);
    }
  });

  it("offers the sound settings while the microphone is heard and system audio stays silent", async () => {
    const recording = { note_id: "a", phase: "recording", microphone_active: true } as const;
    await mount([makeNote("a", { segments: [said("s1", 0, "Can everyone hear me?")] })], {
      ...recording,
      system_audio_active: true,
    });
    const silent = "No system audio has been transcribed yet.";
    const banner = screen.getByText(silent, { exact: false }).closest("[role=status]");
    expect(banner).not.toBeNull();
    fireEvent.click(
      within(banner as HTMLElement).getByRole("button", { name: "Open audio settings" }),
    );
    await flushAll();
    expect(core.calls("open_notetaker_audio_settings")).toHaveLength(1);

    // The other side is heard: nothing to mend.
    core.change("a", {
      segments: [
        said("s1", 0, "Can everyone hear me?"),
        said("s2", 15_000, "Yes.", "system_audio"),
      ],
    });
    core.changed("a");
    await flushAll();
    expect(screen.queryByText(silent, { exact: false })).toBeNull();
  });

  it("says nothing of silent system audio before anyone is heard or when not recording", async () => {
    await mount([makeNote("a")], { note_id: "a", phase: "recording", microphone_active: true });
    expect(
      screen.queryByText("No system audio has been transcribed yet.", { exact: false }),
    ).toBeNull();
    cleanup();
    notetakerStoreFor(client).dispose();
    await mount([makeNote("a", { segments: [said("s1", 0, "Notes from yesterday.")] })], {
      note_id: "a",
    });
    expect(
      screen.queryByText("No system audio has been transcribed yet.", { exact: false }),
    ).toBeNull();
  });

  it("says that the sound settings did not open, not that capture failed", async () => {
    await mount([makeNote("a")], { note_id: "a", phase: "error", error: "system_audio_denied" });
    core.fake.answer("open_notetaker_audio_settings", () => Promise.reject("capture_failed"));
    await click("Open audio settings");
    expect(screen.getByRole("alert").textContent).toBe(
      "Corvane could not open sound settings on this desktop. Check the output device in your desktop's sound settings, then retry.",
    );
  });
});

describe("the hub's notetaker section", () => {
  it("lists the meetings with previews and opens one in the workspace, and back focuses its row", async () => {
    await mount(
      [
        makeNote("a", { title: "Planning", summary: "# Goals\n- Ship", created_at: 2 }),
        makeNote("b", { title: "", pending_audio_chunks: 1, created_at: 1 }),
      ],
      {},
      "hub",
    );
    const rows = screen.getByRole("list", { name: "Saved meetings" });
    expect(
      within(rows)
        .getAllByRole("button")
        .map((b) => b.getAttribute("aria-label")),
    ).toEqual(["Open Planning", "Open Untitled meeting"]);
    expect(rows.textContent).toContain("Goals\nShip");
    expect(rows.textContent).toContain("Audio needs attention");
    fireEvent.change(screen.getByRole("searchbox", { name: "Search meetings" }), {
      target: { value: "zzz" },
    });
    expect(screen.getByRole("heading", { name: "No matching notes" })).toBeTruthy();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search meetings" }), {
      target: { value: "" },
    });
    await click("Open Planning");
    expect(core.calls("select_notetaker_note")).toEqual([{ id: "a" }]);
    await click("‹ All notes");
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Open Planning");
  });

  it("reopens straight into the workspace for a note with unsaved edits", async () => {
    const { unmount } = await mount([makeNote("a", { title: "Draft" })], { note_id: "a" }, "hub");
    const store = notetakerStoreFor(client);
    store.editThoughts("not stored yet");
    unmount();
    render(
      <HubNotetakerSection
        client={null as never}
        notetaker={client}
        navigate={() => {}}
        reopenOnboarding={() => {}}
      />,
    );
    expect(
      (screen.getByRole("textbox", { name: "My thoughts" }) as HTMLTextAreaElement).value,
    ).toBe("not stored yet");
  });
});
