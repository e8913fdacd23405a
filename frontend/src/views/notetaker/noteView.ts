// What the notetaker's views share: the store's view as a hook, what they derive from it, the
// note's three tabs, and moving the floating window from its drawn title area.
import { useSyncExternalStore } from "react";
import type { NotetakerNote, NotetakerPhase } from "../../bindings/types";
import type { NotetakerClient } from "../../clients/notetaker";
import { startDragging } from "../../clients/shellWindow";
import {
  notetakerStoreFor,
  type NotetakerStore,
  type NotetakerView,
} from "../../notetaker/notetakerStore";

export function useNotetaker(client: NotetakerClient): [NotetakerStore, NotetakerView] {
  const store = notetakerStoreFor(client);
  return [store, useSyncExternalStore(store.subscribe, store.snapshot, store.snapshot)];
}

const BUSY_PHASES: NotetakerPhase[] = ["starting", "recording", "stopping", "processing", "paused"];

// What every notetaker view derives from the store's view.
export function derive(view: NotetakerView) {
  const { note, native } = view;
  const captureLive = native.microphone_active || native.system_audio_active;
  const otherNoteCurrent = note !== null && native.note_id !== null && native.note_id !== note.id;
  const pendingAudio = (note?.pending_audio_chunks ?? 0) > 0;
  return {
    captureLive,
    otherNoteCurrent,
    currentTitle: view.notes.find((n) => n.id === native.note_id)?.title ?? "another note",
    busy: BUSY_PHASES.includes(native.phase) || captureLive,
    recording: native.phase === "recording",
    pendingAudio,
    transcribingPending:
      pendingAudio &&
      !otherNoteCurrent &&
      ["recording", "stopping", "processing"].includes(native.phase),
    errorCode: view.error?.code ?? native.error,
  };
}

export type Derived = ReturnType<typeof derive>;

export const TABS = ["My thoughts", "Transcript", "Summary"] as const;
export type Tab = (typeof TABS)[number];

export function hasSpeech(note: NotetakerNote): boolean {
  return note.segments.some((s) => s.source !== "gap" && s.text.trim() !== "");
}

export function dragWindow(event: { button: number }) {
  if (event.button === 0) startDragging().catch(() => undefined);
}
