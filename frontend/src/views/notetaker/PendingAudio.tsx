// Audio of the note that waits for transcription: that it is being transcribed, or how much waits
// with the ways to retry or discard it.
import type { NotetakerNote } from "../../bindings/types";
import type { NotetakerStore } from "../../notetaker/notetakerStore";
import type { Derived } from "./noteView";

export function PendingAudio({
  store,
  note,
  d,
  onDiscard,
}: {
  store: NotetakerStore;
  note: NotetakerNote;
  d: Derived;
  onDiscard: () => void;
}) {
  if (!d.pendingAudio) return null;
  if (d.transcribingPending) {
    return (
      <p className="notetaker-pending" role="status">
        Transcribing saved audio
      </p>
    );
  }
  return (
    <div className="notetaker-pending">
      <span>
        {note.pending_audio_chunks} audio chunk
        {note.pending_audio_chunks === 1 ? "" : "s"} waiting for transcription.
      </span>
      <button
        type="button"
        className="button"
        disabled={d.busy || d.otherNoteCurrent}
        onClick={() => void store.retryAudio()}
      >
        Retry transcription
      </button>
      <button
        type="button"
        className="button"
        disabled={d.busy || d.otherNoteCurrent}
        onClick={onDiscard}
      >
        Discard audio
      </button>
    </div>
  );
}
