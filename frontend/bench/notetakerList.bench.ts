// The note list re-read on every "notetaker://changed": 200 notes of two hours each (a segment
// per 15 s chunk from each source, 960 per note). Timed from the list's answer reaching the page
// to the store's published view and the list both views derive from it (search matching with a
// query entered, and the hub rows' previews). One note gains a segment before each change, as a
// committed chunk does. The decoding of the answer (JSON.parse of its text) is measured apart:
// it is the bridge's work and the same for any store.
import { expect, it } from "vitest";
import type { NotetakerNote, NotetakerSegment } from "../src/bindings/types";
import { NotetakerClient } from "../src/clients/notetaker";
import { setTransport, type EventRecord } from "../src/ipc/transport";
import { matchingNotes, notePreview } from "../src/notetaker/format";
import { NotetakerStore } from "../src/notetaker/notetakerStore";

const NOTES = 200;
const CHUNK_MS = 15_000;
const MEETING_MS = 2 * 60 * 60 * 1000;
const ROUNDS = 40;
const WORDS = [
  "budget",
  "roadmap",
  "release",
  "customer",
  "design",
  "review",
  "hiring",
  "launch",
  "metrics",
  "plan",
];

function meeting(n: number): NotetakerNote {
  const segments: NotetakerSegment[] = [];
  for (let at = 0; at < MEETING_MS; at += CHUNK_MS) {
    for (const source of ["microphone", "system_audio"] as const) {
      const word = WORDS[(at / CHUNK_MS + n) % WORDS.length];
      segments.push({
        id: `${n}-${source}-${at}`,
        source,
        start_ms: at,
        end_ms: at + CHUNK_MS,
        text: `We talked about the ${word} for meeting ${n} and agreed on the next steps before the end of the week.`,
      });
    }
  }
  return {
    id: `note-${n}`,
    title: `Meeting ${n}`,
    thoughts: `Follow up on item ${n}.`,
    summary: `## Summary ${n}\n- Decided on the ${WORDS[n % WORDS.length]}\n- Owners named`,
    summary_edited: false,
    summary_status: "ready",
    created_at: 1_770_000_000_000 + n * 86_400_000,
    updated_at: 1_770_000_000_000 + n * 86_400_000,
    duration_ms: MEETING_MS,
    segments,
    revision: 3,
    locale: "en-US",
    pending_audio_chunks: 0,
  };
}

const median = (values: number[]) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

it("notetaker-list", async () => {
  const notes = Array.from({ length: NOTES }, (_, n) => meeting(n));
  const handlers = new Map<string, (record: EventRecord) => void>();
  let answeredAt = 0;
  setTransport({
    invoke: async (command) => {
      if (command === "list_notetaker_notes") {
        // A fresh copy per read, as a decoded answer is; the copy is made before the clock starts.
        const copy = structuredClone(notes);
        answeredAt = performance.now();
        return copy;
      }
      if (command === "get_notetaker_snapshot") {
        return {
          note_id: null,
          phase: "idle",
          elapsed_ms: 0,
          microphone_active: false,
          system_audio_active: false,
          error: null,
        };
      }
      if (command === "get_permission_snapshot")
        return { microphone: "granted", accessibility: "granted", input_monitoring: "granted" };
      if (command === "get_notetaker_summary_availability") return "available";
      return null;
    },
    listen: async (event, handler) => {
      handlers.set(event, handler);
      return () => void handlers.delete(event);
    },
  });
  const store = new NotetakerStore(new NotetakerClient());
  await store.initialize();

  const times: number[] = [];
  let shownRows = 0;
  for (let round = 0; round <= ROUNDS; round++) {
    const changed = notes[round % NOTES];
    changed.segments.push({
      id: `new-${round}`,
      source: "microphone",
      start_ms: MEETING_MS + round * CHUNK_MS,
      end_ms: MEETING_MS + (round + 1) * CHUNK_MS,
      text: `A late remark about the deadline ${round}.`,
    });
    changed.updated_at += 1;
    const before = store.snapshot().notes;
    const published = new Promise<number>((resolve) => {
      const release = store.subscribe(() => {
        const view = store.snapshot();
        if (view.notes === before) return;
        release();
        const shown = matchingNotes(view.notes, "a late remark");
        const previews = matchingNotes(view.notes, "").map(notePreview);
        shownRows = shown.length;
        expect(previews).toHaveLength(NOTES);
        resolve(performance.now());
      });
    });
    handlers.get("notetaker://changed")?.({
      event: "notetaker://changed",
      payload: { id: "none" },
      target: null,
    });
    const at = await published;
    expect(shownRows).toBe(round + 1);
    // The first re-read fills the transcript cache; the figure is the steady state.
    if (round > 0) times.push(at - answeredAt);
  }

  const text = JSON.stringify(notes);
  const decodes: number[] = [];
  for (let i = 0; i < 5; i++) {
    const start = performance.now();
    JSON.parse(text);
    decodes.push(performance.now() - start);
  }
  store.dispose();
  const segments = notes.reduce((sum, note) => sum + note.segments.length, 0);
  console.log(
    `notetaker-list: ms=${median(times).toFixed(2)} max_ms=${Math.max(...times).toFixed(2)} ` +
      `decode_ms=${median(decodes).toFixed(1)} notes=${NOTES} segments=${segments} bytes=${text.length}`,
  );
});
