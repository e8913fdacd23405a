// A scripted note-taker core behind the fake transport: notes with revisions checked on save as
// the core checks them, a capture snapshot, and a way to hold any command's answer so that a test
// decides when it arrives.
import type { CommandName } from "../src/bindings/commands";
import type { NotetakerNote, NotetakerNoteInput, NotetakerSnapshot } from "../src/bindings/types";
import { IDLE_SNAPSHOT } from "../src/notetaker/notetakerStore";
import { FakeTransport, installFake } from "./fakeTransport";

export function makeNote(id: string, fields: Partial<NotetakerNote> = {}): NotetakerNote {
  return {
    id,
    title: "Untitled meeting",
    thoughts: "",
    summary: "",
    summary_edited: false,
    summary_status: "none",
    created_at: Date.UTC(2026, 2, 4, 9, 30),
    updated_at: Date.UTC(2026, 2, 4, 9, 30),
    duration_ms: 0,
    segments: [],
    revision: 0,
    locale: "en-US",
    pending_audio_chunks: 0,
    ...fields,
  };
}

interface Held {
  args: Record<string, unknown>;
  release: () => void;
}

export class ScriptedCore {
  readonly fake: FakeTransport;
  readonly notes = new Map<string, NotetakerNote>();
  snapshot: NotetakerSnapshot = { ...IDLE_SNAPSHOT };
  permission = "granted";
  availability = "available";
  // Commands whose next answers are held until released, and the answers waiting.
  private readonly holding = new Set<string>();
  readonly held = new Map<string, Held[]>();
  private readonly failing = new Map<string, string>();
  private created = 0;

  constructor(notes: NotetakerNote[] = []) {
    for (const note of notes) this.notes.set(note.id, note);
    this.fake = installFake();
    const answer = (command: CommandName, reply: (args: Record<string, unknown>) => unknown) =>
      this.fake.answerAnyReply(command, (args) => this.respond(command, args, reply));
    answer("get_notetaker_summary_availability", () => this.availability);
    answer("get_notetaker_snapshot", () => this.snapshot);
    answer("list_notetaker_notes", () =>
      [...this.notes.values()].sort((a, b) => b.created_at - a.created_at),
    );
    answer("get_notetaker_note", ({ id }) => this.find(id as string));
    answer("select_notetaker_note", ({ id }) => {
      const note = this.find(id as string);
      this.snapshot = { ...this.snapshot, note_id: note.id };
      return note;
    });
    answer("open_notetaker_note", ({ id }) => this.find(id as string));
    answer("create_notetaker_note", () => {
      this.created += 1;
      const note = makeNote(`new-${this.created}`, {
        created_at: Date.UTC(2026, 2, 5, 10, this.created),
      });
      this.notes.set(note.id, note);
      this.snapshot = { ...this.snapshot, note_id: note.id };
      return note;
    });
    answer("save_notetaker_note", ({ input }) => this.save(input as NotetakerNoteInput));
    answer("delete_notetaker_note", ({ id }) => {
      this.find(id as string);
      this.notes.delete(id as string);
      if (this.snapshot.note_id === id) this.snapshot = { ...this.snapshot, note_id: null };
      return null;
    });
    const capture =
      (phase: NotetakerSnapshot["phase"], live: boolean) => (args: Record<string, unknown>) => {
        const id = (args.id as string | undefined) ?? this.snapshot.note_id;
        this.snapshot = {
          ...this.snapshot,
          note_id: id,
          phase,
          microphone_active: live,
          system_audio_active: live,
        };
        return this.snapshot;
      };
    answer("start_notetaker_note", capture("recording", true));
    answer("pause_notetaker_note", capture("paused", false));
    answer("stop_notetaker_note", capture("idle", false));
    answer("retry_notetaker_transcription", capture("processing", false));
    answer("generate_notetaker_summary", ({ id }) => {
      const note = this.find(id as string);
      this.notes.set(note.id, { ...note, summary_status: "generating" });
      return capture("processing", false)({ id });
    });
    answer("discard_notetaker_audio", ({ id }) => {
      const note = this.find(id as string);
      this.notes.set(note.id, { ...note, pending_audio_chunks: 0 });
      return null;
    });
    answer("get_permission_snapshot", () => ({
      microphone: this.permission,
      accessibility: "granted",
      input_monitoring: "granted",
    }));
    for (const command of [
      "ready_notetaker",
      "finish_notetaker_close",
      "cancel_notetaker_close",
      "copy_text",
      "request_system_permission",
      "open_notetaker_audio_settings",
    ] satisfies CommandName[]) {
      answer(command, () => null);
    }
  }

  private find(id: string): NotetakerNote {
    const note = this.notes.get(id);
    if (!note) throw "not_found";
    return note;
  }

  private save(input: NotetakerNoteInput): NotetakerNote {
    const note = this.find(input.id);
    if (note.revision !== input.expected_revision) throw "stale_result";
    const saved: NotetakerNote = {
      ...note,
      title: input.title ?? note.title,
      thoughts: input.thoughts ?? note.thoughts,
      summary: input.summary ?? note.summary,
      summary_edited: input.summary === null ? note.summary_edited : true,
      revision: note.revision + 1,
    };
    this.notes.set(saved.id, saved);
    return saved;
  }

  private respond(
    command: string,
    args: Record<string, unknown>,
    reply: (args: Record<string, unknown>) => unknown,
  ) {
    const answer = () => {
      const code = this.failing.get(command);
      if (code !== undefined) throw code;
      return reply(args);
    };
    if (!this.holding.has(command)) return answer();
    return new Promise((resolve, reject) => {
      const queue = this.held.get(command) ?? [];
      this.held.set(command, queue);
      queue.push({
        args,
        release: () => {
          try {
            resolve(answer());
          } catch (error) {
            reject(error);
          }
        },
      });
    });
  }

  // Holds the answers of a command until release(command) lets the oldest one through.
  hold(command: CommandName) {
    this.holding.add(command);
  }

  release(command: CommandName) {
    const next = this.held.get(command)?.shift();
    if (!next) throw new Error(`no answer of ${command} is held`);
    next.release();
  }

  pending(command: CommandName): number {
    return this.held.get(command)?.length ?? 0;
  }

  // The command answers this error code until heal(command).
  fail(command: CommandName, code: string) {
    this.failing.set(command, code);
  }

  heal(command: CommandName) {
    this.failing.delete(command);
  }

  calls(command: CommandName): Record<string, unknown>[] {
    return this.fake.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  // Changes a stored note as another window or the summary writer would.
  change(id: string, fields: Partial<NotetakerNote>) {
    const note = this.find(id);
    this.notes.set(id, { ...note, ...fields, revision: note.revision + 1 });
  }

  state(fields: Partial<NotetakerSnapshot>) {
    this.snapshot = { ...this.snapshot, ...fields };
    this.fake.deliver("notetaker://state", this.snapshot);
  }

  changed(id: string) {
    this.fake.deliver("notetaker://changed", { id });
  }

  closeRequest(requestId: number, quit: boolean, cancelled = false) {
    this.fake.deliver("notetaker://close-request", { quit, request_id: requestId, cancelled });
  }
}

// Taken before a test can fake the timers: a check callback runs only once every microtask chain
// queued before it has run to its end.
const checkPhase = globalThis.setImmediate;

// Lets every answer and continuation that is ready run: answers of the fake transport are
// microtasks, so this waits for no clock, only for the microtask queue to drain.
export function settle(): Promise<void> {
  return new Promise((resolve) => checkPhase(() => resolve()));
}
