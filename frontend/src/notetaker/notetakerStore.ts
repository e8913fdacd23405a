// The page's model of the meeting note-taker: the note shown with the user's unsaved edits, the
// list of notes, the core's capture state and the flags the views show. Edits are saved 250 ms
// after the last keystroke, each save checked against the revision last stored; the store follows
// the core when its current note changes and answers the core's close requests only once the
// edits are stored.
//
// One store per notetaker client (notetakerStoreFor); the views read its published view and call
// its operations, never the core. No operation throws: a failure becomes the view's `error`.
//
// The page runs on one thread, but answers and events interleave at every wait, so the store
// relies on a few rules: a note load is applied only while its sequence number is the newest and
// nothing is dirty; all flushes share one save loop, which re-sends fields edited during a save;
// every operation that flushes first checks again afterwards whether a close began; each step of
// the close protocol checks that its close is still the one under way.
import type {
  NotetakerCloseRequest,
  NotetakerError,
  NotetakerNote,
  NotetakerNoteInput,
  NotetakerSnapshot,
  NotetakerSummaryAvailability,
  PermissionState,
} from "../bindings/types";
import type { Result } from "../bindings/result";
import type { CommandError } from "../clients/commandError";
import {
  notetakerFailure,
  type NotetakerClient,
  type NotetakerClientCode,
} from "../clients/notetaker";
import type { Unlisten } from "../ipc/transport";
import { whenShown } from "../pageVisibility";

// What the view's error holds: a failure of the client, or one the store names itself (a copy or
// the sound settings that failed, a native action's code).
export type NotetakerFailureCode = NotetakerClientCode | "clipboard" | "sound_settings";
export type NotetakerFailure = CommandError<NotetakerFailureCode>;

export const AUTOSAVE_MS = 250;
export const PERMISSION_POLL_MS = 2000;

export type SaveStatus = "saved" | "dirty" | "saving" | "failed";
export type EditableField = "title" | "thoughts" | "summary";

export interface NotetakerView {
  note: NotetakerNote | null;
  notes: NotetakerNote[];
  native: NotetakerSnapshot;
  loading: boolean;
  closing: boolean;
  saveStatus: SaveStatus;
  error: NotetakerFailure | null;
  copied: boolean;
  summaryAvailability: NotetakerSummaryAvailability | null;
  summaryChecking: boolean;
  microphonePermission: PermissionState | null;
}

export const IDLE_SNAPSHOT: NotetakerSnapshot = {
  note_id: null,
  phase: "idle",
  elapsed_ms: 0,
  microphone_active: false,
  system_audio_active: false,
  error: null,
};

interface CloseAttempt {
  requestId: number;
  quit: boolean;
}

type Timer = ReturnType<typeof setTimeout>;

export class NotetakerStore {
  private view: NotetakerView = {
    note: null,
    notes: [],
    native: IDLE_SNAPSHOT,
    loading: true,
    closing: false,
    saveStatus: "saved",
    error: null,
    copied: false,
    summaryAvailability: null,
    summaryChecking: false,
    microphonePermission: null,
  };
  private readonly listeners = new Set<() => void>();
  private readonly dirty = new Set<EditableField>();
  private saved: NotetakerNote | null = null;
  private starting: Promise<void> | null = null;
  private saving: Promise<boolean> | null = null;
  private autosave: Timer | null = null;
  private permissionTimer: Timer | null = null;
  private permissionWait: (() => void) | null = null;
  private permissionRead: Promise<void> | null = null;
  private availabilityRead: Promise<void> | null = null;
  private loadSequence = 0;
  private closeAttempt: CloseAttempt | null = null;
  private disposed = false;
  private releases: Unlisten[] = [];

  constructor(private readonly client: NotetakerClient) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  snapshot = (): NotetakerView => this.view;

  note(): NotetakerNote | null {
    return this.view.note;
  }

  private publish(patch: Partial<NotetakerView>) {
    if (this.disposed) return;
    this.view = { ...this.view, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private fail(error: NotetakerFailure) {
    this.publish({ error });
  }

  initialize(): Promise<void> {
    return (this.starting ??= this.startSequence());
  }

  private async startSequence() {
    void this.refreshSummaryAvailability();
    const snapshot = await this.client.snapshot();
    if (snapshot.status === "ok") {
      this.publish({ native: snapshot.data });
      if (snapshot.data.note_id !== null) await this.load(snapshot.data.note_id);
    } else {
      this.fail(snapshot.error);
    }

    const subscriptions = await Promise.all([
      this.client.listenState((s) => this.followState(s)),
      this.client.listenChange((id) => this.followChange(id)),
      this.client.listenClose((request) => void this.close(request)),
      this.client.listenActionError((code) => this.followActionError(code)),
    ]);
    for (const subscription of subscriptions) {
      if (subscription.status === "error") this.fail(subscription.error);
      else if (this.disposed) subscription.data();
      else this.releases.push(subscription.data);
    }
    if (this.disposed) return;

    await this.refreshMicrophonePermission();
    const ready = await this.client.ready();
    if (ready.status === "error") this.fail(ready.error);
    await this.readList();
    this.publish({ loading: false });
  }

  dispose() {
    if (this.disposed) return;
    this.disposed = true;
    this.clearAutosave();
    this.stopPermissionPoll();
    for (const release of this.releases) release();
    this.releases = [];
    this.listeners.clear();
  }

  // ---- following the core

  private followState(snapshot: NotetakerSnapshot) {
    const changed = snapshot.note_id !== this.view.native.note_id;
    if (changed) this.loadSequence += 1;
    this.publish({ native: snapshot });
    if (snapshot.error === "microphone_denied") void this.refreshMicrophonePermission();
    if (changed && snapshot.note_id !== (this.view.note?.id ?? null))
      void this.changeSelection(snapshot.note_id);
  }

  private followChange(id: string) {
    void this.readList();
    if (id === this.view.note?.id && this.dirty.size === 0 && this.saving === null)
      void this.load(id);
  }

  private followActionError(code: NotetakerError) {
    this.fail(notetakerFailure("native action", code));
    if (code === "microphone_denied") void this.refreshMicrophonePermission();
  }

  private async readList() {
    const listed = await this.client.list("");
    if (listed.status === "ok") this.publish({ notes: listed.data });
    else this.fail(listed.error);
  }

  private async load(id: string) {
    const sequence = ++this.loadSequence;
    const loaded = await this.client.get(id);
    if (sequence !== this.loadSequence || this.dirty.size > 0) return;
    if (loaded.status === "error") return this.fail(loaded.error);
    this.saved = loaded.data;
    this.publish({ note: loaded.data, saveStatus: "saved" });
  }

  private async changeSelection(id: string | null) {
    if (!(await this.flushUnlessClosing())) return;
    if (id !== null) return this.load(id);
    this.loadSequence += 1;
    this.saved = null;
    const error = this.view.error;
    const stale = error?.code === "not_found" && error.operation === "load note";
    this.publish({ note: null, error: stale ? null : error });
  }

  // Every user operation but the close protocol is refused during a close; those that change
  // what is shown store the edits first and stop when that failed or a close began meanwhile.
  private async flushUnlessClosing(): Promise<boolean> {
    if (this.view.closing) return false;
    return (await this.flush()) && !this.view.closing;
  }

  // ---- editing and saving

  editTitle(text: string) {
    this.edit("title", text);
  }
  editThoughts(text: string) {
    this.edit("thoughts", text);
  }
  editSummary(text: string) {
    this.edit("summary", text);
  }

  private edit(field: EditableField, text: string) {
    const note = this.view.note;
    if (!note || this.view.closing) return;
    this.dirty.add(field);
    const next: NotetakerNote = { ...note, [field]: text };
    if (field === "summary") next.summary_edited = true;
    this.clearAutosave();
    // After a stale answer the edits stay local until the user retries the save.
    if (this.view.error?.code !== "stale_result") {
      this.autosave = setTimeout(() => {
        this.autosave = null;
        void this.flush();
      }, AUTOSAVE_MS);
    }
    this.publish({ note: next, saveStatus: "dirty" });
  }

  private clearAutosave() {
    if (this.autosave !== null) clearTimeout(this.autosave);
    this.autosave = null;
  }

  // Answers true when nothing is left unsaved.
  flush(): Promise<boolean> {
    this.clearAutosave();
    if (this.saving) return this.saving;
    const loop = this.saveLoop();
    this.saving = loop;
    void loop.finally(() => {
      if (this.saving === loop) this.saving = null;
    });
    return loop;
  }

  private async saveLoop(): Promise<boolean> {
    while (this.dirty.size > 0) {
      const note = this.view.note;
      const saved = this.saved;
      if (!note || !saved) return false;
      const sent = [...this.dirty];
      const input: NotetakerNoteInput = {
        id: note.id,
        expected_revision: saved.revision,
        title: this.dirty.has("title") ? note.title : null,
        thoughts: this.dirty.has("thoughts") ? note.thoughts : null,
        summary: this.dirty.has("summary") ? note.summary : null,
      };
      this.publish({ saveStatus: "saving" });
      const answer = await this.client.save(input);
      if (answer.status === "error") {
        this.publish({ saveStatus: "failed", error: answer.error });
        return false;
      }
      this.saved = answer.data;
      const shown = this.view.note;
      if (!shown || shown.id !== input.id) return false;
      // Text typed while the save was on its way stays dirty and goes out with the next pass.
      for (const field of sent) if (shown[field] === input[field]) this.dirty.delete(field);
      const merged: NotetakerNote = { ...answer.data };
      for (const field of this.dirty) merged[field] = shown[field];
      if (this.dirty.has("summary")) merged.summary_edited = true;
      this.publish({
        note: merged,
        saveStatus: this.dirty.size > 0 ? "dirty" : "saved",
        error: null,
      });
    }
    return true;
  }

  // Writes the edited fields over the latest stored revision of the shown note.
  async retrySave(): Promise<boolean> {
    if (this.view.closing) return false;
    const note = this.view.note;
    if (!note) return true;
    const fresh = await this.client.get(note.id);
    if (fresh.status === "error") {
      this.fail(fresh.error);
      return false;
    }
    this.saved = fresh.data;
    const flushed = await this.flush();
    const current = this.view.native.note_id;
    if (flushed && current !== (this.view.note?.id ?? null)) await this.changeSelection(current);
    return flushed;
  }

  // ---- notes

  async select(id: string) {
    if (!(await this.flushUnlessClosing())) return;
    const selected = await this.client.select(id);
    if (selected.status === "error") return this.fail(selected.error);
    this.saved = selected.data;
    this.publish({ note: selected.data, error: null, saveStatus: "saved" });
  }

  async create() {
    if (!(await this.flushUnlessClosing())) return;
    const created = await this.client.create();
    if (created.status === "error") return this.fail(created.error);
    this.saved = created.data;
    this.publish({ note: created.data, error: null, saveStatus: "saved" });
    await this.readList();
  }

  async delete(): Promise<boolean> {
    const id = this.view.note?.id;
    if (id === undefined || !(await this.flushUnlessClosing())) return false;
    const deleted = await this.client.delete(id);
    if (deleted.status === "error") {
      this.fail(deleted.error);
      return false;
    }
    if (id === this.view.native.note_id) this.loadSequence += 1;
    if (id === this.view.note?.id) {
      this.saved = null;
      this.publish({ note: null, error: null });
    }
    await this.readList();
    return true;
  }

  async openPanel() {
    const id = this.view.note?.id;
    if (id === undefined || !(await this.flushUnlessClosing())) return;
    const opened = await this.client.open(id);
    if (opened.status === "error") this.fail(opened.error);
  }

  // ---- capture

  private async guardedAction(
    call: (note: NotetakerNote) => Promise<Result<NotetakerSnapshot, NotetakerFailure>>,
  ) {
    if (!this.view.note || !(await this.flushUnlessClosing())) return;
    const note = this.view.note;
    if (!note) return;
    const answer = await call(note);
    if (answer.status === "error") return this.fail(answer.error);
    this.publish({ native: answer.data, error: null });
    if (answer.data.note_id !== null) await this.load(answer.data.note_id);
  }

  // A denied permission is not refused here: the core answers "microphone_denied" itself.
  async start() {
    await this.refreshMicrophonePermission();
    await this.guardedAction((note) => this.client.start(note.id));
  }

  retryAudio() {
    return this.guardedAction((note) => this.client.retry(note.id));
  }

  // The revision is read after the flush, which may itself raise it.
  generate(replaceEdited: boolean, expectedRevision?: number) {
    return this.guardedAction((note) =>
      this.client.generate(note.id, replaceEdited, expectedRevision ?? note.revision ?? -1),
    );
  }

  pause() {
    return this.endCapture(() => this.client.pause());
  }

  stop() {
    return this.endCapture(() => this.client.stop());
  }

  // Pausing and stopping must not wait for a save: the capture ends first, the edits follow.
  private async endCapture(call: () => Promise<Result<NotetakerSnapshot, NotetakerFailure>>) {
    if (this.view.closing) return;
    const answer = await call();
    if (answer.status === "error") return this.fail(answer.error);
    this.publish({ native: answer.data });
    if ((await this.flush()) && answer.data.note_id !== null) await this.load(answer.data.note_id);
  }

  async discardAudio() {
    const id = this.view.note?.id;
    if (id === undefined || this.view.closing) return;
    const discarded = await this.client.discard(id);
    if (discarded.status === "error") return this.fail(discarded.error);
    this.publish({ error: null });
    await this.load(id);
  }

  async copy(text: string) {
    if (this.view.closing) return;
    const copied = await this.client.copy(text);
    if (copied.status === "error")
      return this.fail(notetakerFailure("copy", "clipboard", copied.error));
    this.publish({ error: null, copied: true });
  }

  async requestMicrophone() {
    if (this.view.closing) return;
    const requested = await this.client.requestMicrophone();
    if (requested.status === "error") this.fail(requested.error);
    await this.refreshMicrophonePermission();
  }

  async openAudioSettings() {
    if (this.view.closing) return;
    const opened = await this.client.openAudioSettings();
    // The core's code says only that nothing opened; the page says so, not that capture failed.
    if (opened.status === "error") {
      this.fail(notetakerFailure("open audio settings", "sound_settings", opened.error));
    }
  }

  // ---- availability and permission reads (one at a time; a second request joins the first)

  refreshSummaryAvailability(): Promise<void> {
    if (this.disposed) return Promise.resolve();
    if (this.availabilityRead) return this.availabilityRead;
    const read = (async () => {
      this.publish({ summaryChecking: true });
      const answer = await this.client.summaryAvailability();
      this.publish({
        summaryAvailability: answer.status === "ok" ? answer.data : null,
        summaryChecking: false,
      });
    })();
    this.availabilityRead = read;
    void read.finally(() => {
      if (this.availabilityRead === read) this.availabilityRead = null;
    });
    return read;
  }

  refreshMicrophonePermission(): Promise<void> {
    if (this.disposed) return Promise.resolve();
    if (this.permissionRead) return this.permissionRead;
    this.stopPermissionPoll();
    const read = (async () => {
      const answer = await this.client.microphonePermission();
      const granted = answer.status === "ok" && answer.data === "granted";
      if (answer.status === "ok") {
        const patch: Partial<NotetakerView> = { microphonePermission: answer.data };
        if (granted && this.view.error?.code === "microphone_denied") patch.error = null;
        if (granted && this.view.native.error === "microphone_denied")
          patch.native = { ...this.view.native, error: null };
        this.publish(patch);
      }
      // Polling ends once the permission is granted; a failed read keeps it going. A read that
      // falls due while the window is hidden waits until it is shown.
      if (!granted && !this.disposed) {
        this.permissionTimer = setTimeout(() => {
          this.permissionTimer = null;
          this.permissionWait = whenShown(() => {
            this.permissionWait = null;
            void this.refreshMicrophonePermission();
          });
        }, PERMISSION_POLL_MS);
      }
    })();
    this.permissionRead = read;
    void read.finally(() => {
      if (this.permissionRead === read) this.permissionRead = null;
    });
    return read;
  }

  private stopPermissionPoll() {
    if (this.permissionTimer !== null) clearTimeout(this.permissionTimer);
    this.permissionTimer = null;
    this.permissionWait?.();
    this.permissionWait = null;
  }

  // ---- closing the page

  hide() {
    return this.close({ quit: false, request_id: 0, cancelled: false });
  }

  private unlock(attempt: CloseAttempt) {
    if (this.closeAttempt !== attempt) return;
    this.closeAttempt = null;
    this.publish({ closing: false });
  }

  private async close(request: NotetakerCloseRequest) {
    if (request.cancelled) {
      if (this.closeAttempt?.requestId === request.request_id) this.unlock(this.closeAttempt);
      return;
    }
    // A quit takes over a plain close; anything else waits for the close under way.
    if (this.closeAttempt && !(request.quit && !this.closeAttempt.quit)) return;
    const attempt: CloseAttempt = { requestId: request.request_id, quit: request.quit };
    this.closeAttempt = attempt;
    this.publish({ closing: true });

    if (!(await this.flush())) {
      // The core must not close or quit over edits that are not stored.
      await this.client.cancelClose(attempt.requestId);
      return this.unlock(attempt);
    }
    if (this.closeAttempt !== attempt) return;
    const finished = await this.client.finishClose({
      quit: attempt.quit,
      request_id: attempt.requestId,
      cancelled: false,
    });
    if (this.closeAttempt !== attempt) return;
    if (finished.status === "error") {
      this.fail(finished.error);
      await this.client.cancelClose(attempt.requestId);
      return this.unlock(attempt);
    }
    // A hidden window's page stays usable; an exiting application's stays locked.
    if (!attempt.quit) this.unlock(attempt);
  }
}

const stores = new WeakMap<NotetakerClient, NotetakerStore>();

// The one store of a notetaker client, created on first use.
export function notetakerStoreFor(client: NotetakerClient): NotetakerStore {
  let store = stores.get(client);
  if (!store) stores.set(client, (store = new NotetakerStore(client)));
  return store;
}
