import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NotetakerClient } from "../src/clients/notetaker";
import { AUTOSAVE_MS, NotetakerStore, PERMISSION_POLL_MS } from "../src/notetaker/notetakerStore";
import { makeNote, ScriptedCore, settle } from "./notetakerFixture";

const EVENTS = [
  "notetaker://state",
  "notetaker://changed",
  "notetaker://close-request",
  "notetaker://action-error",
];

describe("the notetaker store", () => {
  let core: ScriptedCore;
  let store: NotetakerStore;

  const started = async (
    notes = [makeNote("a", { title: "Standup" }), makeNote("b")],
    current: string | null = "a",
  ) => {
    core = new ScriptedCore(notes);
    core.snapshot = { ...core.snapshot, note_id: current };
    store = new NotetakerStore(new NotetakerClient());
    await store.initialize();
    return store;
  };
  const saves = () => core.calls("save_notetaker_note").map((c) => c.input);

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    store?.dispose();
    vi.useRealTimers();
  });

  it("starts by loading the core's current note, listening, registering and listing", async () => {
    await started();
    const view = store.snapshot();
    expect(view).toMatchObject({
      loading: false,
      saveStatus: "saved",
      error: null,
      microphonePermission: "granted",
    });
    expect(view.note?.title).toBe("Standup");
    expect(view.notes.map((n) => n.id).sort()).toEqual(["a", "b"]);
    expect(view.summaryAvailability).toBe("available");
    expect(core.fake.listened.sort()).toEqual([...EVENTS].sort());
    const order = core.fake.calls
      .map((c) => c.command)
      .filter((c) => c !== "get_notetaker_summary_availability");
    expect(order).toEqual([
      "get_notetaker_snapshot",
      "get_notetaker_note",
      "get_permission_snapshot",
      "ready_notetaker",
      "list_notetaker_notes",
    ]);
    // A second start is the same sequence, not a new one.
    await store.initialize();
    expect(core.calls("ready_notetaker")).toHaveLength(1);
  });

  it("keeps the other subscriptions when one fails, and releases them all on dispose", async () => {
    core = new ScriptedCore([makeNote("a")]);
    const listen = core.fake.listen.bind(core.fake);
    core.fake.listen = (event, handler) =>
      event === "notetaker://changed"
        ? Promise.reject(new Error("refused"))
        : listen(event, handler);
    store = new NotetakerStore(new NotetakerClient());
    await store.initialize();
    expect(store.snapshot().error).toMatchObject({ operation: "listen note", code: "transport" });
    core.state({ phase: "recording" });
    expect(store.snapshot().native.phase).toBe("recording");
    store.dispose();
    for (const event of EVENTS) expect(core.fake.listenerCount(event)).toBe(0);
  });

  it("releases subscriptions that arrive after a dispose during the start", async () => {
    core = new ScriptedCore([makeNote("a")]);
    core.hold("get_notetaker_snapshot");
    store = new NotetakerStore(new NotetakerClient());
    const start = store.initialize();
    await settle();
    store.dispose();
    core.release("get_notetaker_snapshot");
    await start;
    for (const event of EVENTS) expect(core.fake.listenerCount(event)).toBe(0);
    expect(core.calls("ready_notetaker")).toHaveLength(0);
  });

  describe("saving", () => {
    it("saves 250 ms after the last keystroke, only the edited fields, against the stored revision", async () => {
      await started();
      for (const text of ["N", "Ne", "New"]) {
        store.editTitle(text);
        await vi.advanceTimersByTimeAsync(AUTOSAVE_MS - 1);
      }
      expect(saves()).toEqual([]);
      expect(store.snapshot().saveStatus).toBe("dirty");
      await vi.advanceTimersByTimeAsync(1);
      await settle();
      expect(saves()).toEqual([
        { id: "a", expected_revision: 0, title: "New", thoughts: null, summary: null },
      ]);
      expect(store.snapshot()).toMatchObject({
        saveStatus: "saved",
        note: { title: "New", revision: 1 },
      });
      // An edit of the summary marks it as the user's own at once.
      store.editSummary("Mine");
      expect(store.note()?.summary_edited).toBe(true);
      await expect(store.flush()).resolves.toBe(true);
      expect(saves()[1]).toEqual({
        id: "a",
        expected_revision: 1,
        title: null,
        thoughts: null,
        summary: "Mine",
      });
    });

    it("keeps text typed while a save is on its way and sends it with the next pass", async () => {
      await started();
      core.hold("save_notetaker_note");
      store.editThoughts("first");
      const flushed = store.flush();
      await settle();
      expect(store.snapshot().saveStatus).toBe("saving");
      store.editThoughts("first and more");
      store.editTitle("Retitled");
      // A second flush joins the loop under way.
      const joined = store.flush();
      core.release("save_notetaker_note");
      await settle();
      expect(store.note()).toMatchObject({
        thoughts: "first and more",
        title: "Retitled",
        revision: 1,
      });
      expect(store.snapshot().saveStatus).toBe("saving");
      core.release("save_notetaker_note");
      await expect(Promise.all([flushed, joined])).resolves.toEqual([true, true]);
      expect(saves()).toEqual([
        { id: "a", expected_revision: 0, title: null, thoughts: "first", summary: null },
        {
          id: "a",
          expected_revision: 1,
          title: "Retitled",
          thoughts: "first and more",
          summary: null,
        },
      ]);
      expect(store.snapshot()).toMatchObject({ saveStatus: "saved", note: { revision: 2 } });
    });

    it("stops saving on a stale answer until the user retries, which writes over the latest revision", async () => {
      await started();
      core.change("a", { summary: "Generated elsewhere" });
      store.editThoughts("my draft");
      await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
      await settle();
      expect(store.snapshot()).toMatchObject({
        saveStatus: "failed",
        error: { code: "stale_result" },
      });
      store.editThoughts("my draft, longer");
      await vi.advanceTimersByTimeAsync(AUTOSAVE_MS * 10);
      await settle();
      expect(saves()).toHaveLength(1);
      expect(store.note()?.thoughts).toBe("my draft, longer");

      await expect(store.retrySave()).resolves.toBe(true);
      expect(saves()[1]).toEqual({
        id: "a",
        expected_revision: 1,
        title: null,
        thoughts: "my draft, longer",
        summary: null,
      });
      expect(store.snapshot()).toMatchObject({ saveStatus: "saved", error: null });
      expect(store.note()).toMatchObject({
        thoughts: "my draft, longer",
        summary: "Generated elsewhere",
        revision: 2,
      });
    });

    it("re-arms the autosave after a failure that is not stale", async () => {
      await started();
      core.fail("save_notetaker_note", "storage");
      store.editTitle("One");
      await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
      await settle();
      expect(store.snapshot().saveStatus).toBe("failed");
      core.heal("save_notetaker_note");
      store.editTitle("Two");
      await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
      await settle();
      expect(store.snapshot()).toMatchObject({
        saveStatus: "saved",
        error: null,
        note: { title: "Two" },
      });
    });
  });

  describe("following the core", () => {
    it("drops note loads overtaken by a later change of the current note", async () => {
      await started();
      core.hold("get_notetaker_note");
      core.notes.set("c", makeNote("c", { title: "Third" }));
      core.state({ note_id: "b" });
      await settle();
      core.state({ note_id: "c" });
      await settle();
      expect(core.pending("get_notetaker_note")).toBe(2);
      core.release("get_notetaker_note");
      await settle();
      expect(store.note()?.id).toBe("a");
      core.release("get_notetaker_note");
      await settle();
      expect(store.note()).toMatchObject({ id: "c", title: "Third" });
    });

    it("moves to the core's new note once the edits are stored, and stays when they cannot be", async () => {
      await started();
      store.editTitle("Kept");
      core.state({ note_id: "b" });
      await settle();
      expect(saves()).toHaveLength(1);
      expect(store.note()?.id).toBe("b");
      expect(core.notes.get("a")?.title).toBe("Kept");

      core.fail("save_notetaker_note", "storage");
      store.editTitle("Unsaved");
      core.state({ note_id: "a" });
      await settle();
      expect(store.snapshot()).toMatchObject({
        saveStatus: "failed",
        note: { id: "b", title: "Unsaved" },
      });
    });

    it("re-reads the list on a change and reloads the shown note only when nothing is dirty", async () => {
      await started();
      core.change("a", { summary: "New summary" });
      core.changed("a");
      await settle();
      expect(store.note()?.summary).toBe("New summary");
      const lists = core.calls("list_notetaker_notes").length;
      core.change("a", { summary: "Overwritten" });
      store.editThoughts("draft");
      core.changed("a");
      await settle();
      expect(core.calls("list_notetaker_notes").length).toBe(lists + 1);
      expect(store.note()).toMatchObject({ summary: "New summary", thoughts: "draft" });
    });

    it("stores a native action error and re-reads the permission on microphone_denied", async () => {
      await started();
      core.permission = "denied";
      core.fake.deliver("notetaker://action-error", "microphone_denied");
      await settle();
      expect(store.snapshot()).toMatchObject({
        microphonePermission: "denied",
        error: { operation: "native action", code: "microphone_denied" },
      });
    });
  });

  it("reads the permission every 2 s until it is granted, then clears the microphone error", async () => {
    core = new ScriptedCore([makeNote("a")]);
    core.permission = "denied";
    core.snapshot = { ...core.snapshot, note_id: "a", phase: "error", error: "microphone_denied" };
    store = new NotetakerStore(new NotetakerClient());
    await store.initialize();
    const reads = () => core.calls("get_permission_snapshot").length;
    expect(reads()).toBe(1);
    await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS * 2);
    expect(reads()).toBe(3);
    core.permission = "granted";
    await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS);
    expect(store.snapshot()).toMatchObject({
      microphonePermission: "granted",
      native: { error: null },
    });
    await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS * 3);
    expect(reads()).toBe(4);
  });

  it("reads the permission nothing more while its window is hidden, and at once when shown", async () => {
    let visibility: DocumentVisibilityState = "visible";
    const shown = vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    const show = (state: DocumentVisibilityState) => {
      visibility = state;
      document.dispatchEvent(new Event("visibilitychange"));
    };
    try {
      core = new ScriptedCore([makeNote("a")]);
      core.permission = "denied";
      core.snapshot = {
        ...core.snapshot,
        note_id: "a",
        phase: "error",
        error: "microphone_denied",
      };
      store = new NotetakerStore(new NotetakerClient());
      await store.initialize();
      const reads = () => core.calls("get_permission_snapshot").length;
      expect(reads()).toBe(1);
      show("hidden");
      await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS * 10);
      expect(reads()).toBe(1);
      show("visible");
      await vi.advanceTimersByTimeAsync(0);
      expect(reads()).toBe(2);
      show("hidden");
      await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS);
      store.dispose();
      show("visible");
      await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS * 3);
      expect(reads()).toBe(2);
    } finally {
      shown.mockRestore();
    }
  });

  describe("notes and capture", () => {
    it("deletes the shown note, leaving no note shown and the list re-read", async () => {
      await started();
      await expect(store.delete()).resolves.toBe(true);
      expect(store.snapshot().note).toBeNull();
      expect(store.snapshot().notes.map((n) => n.id)).toEqual(["b"]);
      core.fail("delete_notetaker_note", "busy");
      await store.select("b");
      await expect(store.delete()).resolves.toBe(false);
      expect(store.snapshot()).toMatchObject({
        note: { id: "b" },
        error: { operation: "delete note", code: "busy" },
      });
    });

    it("pauses before it saves the edits, and starts only after it saved them", async () => {
      await started();
      store.editThoughts("notes");
      await store.start();
      const order = core.fake.calls.map((c) => c.command);
      expect(order.indexOf("save_notetaker_note")).toBeLessThan(
        order.indexOf("start_notetaker_note"),
      );
      expect(store.snapshot().native).toMatchObject({ phase: "recording", note_id: "a" });
      store.editThoughts("notes while recording");
      await store.pause();
      const after = core.fake.calls.map((c) => c.command);
      expect(after.lastIndexOf("pause_notetaker_note")).toBeLessThan(
        after.lastIndexOf("save_notetaker_note"),
      );
      expect(store.snapshot()).toMatchObject({ saveStatus: "saved", native: { phase: "paused" } });
    });

    it("generates with the given revision, else the shown note's revision after its edits are stored", async () => {
      await started();
      store.editSummary("mine");
      await store.generate(false);
      await store.generate(true, 7);
      expect(core.calls("generate_notetaker_summary")).toEqual([
        { id: "a", replaceEdited: false, expectedRevision: 1 },
        { id: "a", replaceEdited: true, expectedRevision: 7 },
      ]);
    });

    it("turns a failed copy into a clipboard error and remembers a successful one", async () => {
      await started();
      core.fail("copy_text", "internal");
      await store.copy("text");
      expect(store.snapshot()).toMatchObject({
        copied: false,
        error: { operation: "copy", code: "clipboard", cause: { code: "internal" } },
      });
      core.heal("copy_text");
      await store.copy("text");
      expect(store.snapshot()).toMatchObject({ copied: true, error: null });
    });
  });

  describe("closing", () => {
    it("cancels a close whose edits cannot be stored, and stays editable", async () => {
      await started();
      core.fail("save_notetaker_note", "storage");
      store.editTitle("Unsaved");
      core.closeRequest(9, true);
      await settle();
      expect(core.calls("cancel_notetaker_close")).toEqual([{ requestId: 9 }]);
      expect(core.calls("finish_notetaker_close")).toEqual([]);
      expect(store.snapshot()).toMatchObject({
        closing: false,
        saveStatus: "failed",
        note: { title: "Unsaved" },
      });
    });

    it("unlocks after a plain close, stays locked after a quit, and ignores edits while locked", async () => {
      await started();
      store.editTitle("Stored first");
      await store.hide();
      expect(core.calls("finish_notetaker_close")).toEqual([{ quit: false, requestId: 0 }]);
      expect(core.notes.get("a")?.title).toBe("Stored first");
      expect(store.snapshot().closing).toBe(false);
      core.closeRequest(4, true);
      await settle();
      expect(core.calls("finish_notetaker_close").at(-1)).toEqual({ quit: true, requestId: 4 });
      expect(store.snapshot().closing).toBe(true);
      store.editTitle("ignored");
      expect(store.note()?.title).toBe("Stored first");
    });

    it("lets a quit take over a plain close and ignores a second plain close and foreign cancels", async () => {
      await started();
      core.hold("finish_notetaker_close");
      core.closeRequest(1, false);
      await settle();
      core.closeRequest(2, false);
      core.closeRequest(7, false, true);
      await settle();
      expect(store.snapshot().closing).toBe(true);
      core.closeRequest(3, true);
      await settle();
      expect(core.calls("finish_notetaker_close")).toEqual([
        { quit: false, requestId: 1 },
        { quit: true, requestId: 3 },
      ]);
      core.release("finish_notetaker_close");
      core.release("finish_notetaker_close");
      await settle();
      expect(store.snapshot().closing).toBe(true);
      // The quit's own cancel unlocks.
      core.closeRequest(3, true, true);
      expect(store.snapshot().closing).toBe(false);
    });

    it("cancels and unlocks when finishing the close fails", async () => {
      await started();
      core.fail("finish_notetaker_close", "internal");
      core.closeRequest(5, false);
      await settle();
      expect(core.calls("cancel_notetaker_close")).toEqual([{ requestId: 5 }]);
      expect(store.snapshot()).toMatchObject({
        closing: false,
        error: { operation: "finish close" },
      });
    });
  });
});
