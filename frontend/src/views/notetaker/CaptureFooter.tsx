// The note editor's footer: the capture's state, its time and sources, and the actions that the
// capture and the tab shown offer (summary generation, pause, stop, start or resume).
import type { NotetakerNote } from "../../bindings/types";
import { formatClock } from "../../notetaker/format";
import type { NotetakerStore, NotetakerView } from "../../notetaker/notetakerStore";
import { hasSpeech, type Derived } from "./noteView";

function statusLine(view: NotetakerView, d: Derived): string {
  const phase = view.native.phase;
  if (d.recording) return d.otherNoteCurrent ? "Recording another note" : "Recording";
  if (phase === "paused") return "Paused";
  if (phase === "starting") return "Starting…";
  if (phase === "stopping" || phase === "processing") {
    return view.note?.summary_status === "generating"
      ? "Generating summary…"
      : "Processing speech…";
  }
  return d.captureLive ? "Capture needs attention" : "Not recording";
}

export function CaptureFooter({
  store,
  view,
  note,
  d,
  summaryShown,
  summaryLocked,
  onGenerate,
  onStart,
}: {
  store: NotetakerStore;
  view: NotetakerView;
  note: NotetakerNote;
  d: Derived;
  summaryShown: boolean;
  summaryLocked: boolean;
  onGenerate: () => void;
  onStart: () => void;
}) {
  const { native } = view;
  const availability = view.summaryAvailability;
  return (
    <footer className="notetaker-footer">
      <div className="notetaker-status">
        <span className="status-dot" data-lit={d.recording} aria-hidden="true" />
        <span>{statusLine(view, d)}</span>
        <span className="notetaker-time">
          {formatClock(d.recording || d.busy ? native.elapsed_ms : note.duration_ms)}
        </span>
        {d.captureLive && (
          <span className="notetaker-sources">
            Mic {native.microphone_active ? "connected" : "off"} · System audio{" "}
            {native.system_audio_active ? "connected" : "off"}
          </span>
        )}
      </div>
      <div className="notetaker-actions">
        {view.copied && (
          <span className="notetaker-copied" role="status">
            Copied
          </span>
        )}
        {summaryShown && (
          <button
            type="button"
            className="button primary"
            disabled={
              summaryLocked || availability !== "available" || d.pendingAudio || !hasSpeech(note)
            }
            onClick={onGenerate}
          >
            {note.summary !== ""
              ? "Regenerate summary"
              : note.summary_status === "failed" || note.summary_status === "unavailable"
                ? "Retry summary"
                : "Generate summary"}
          </button>
        )}
        {d.recording && (
          <button type="button" className="button" onClick={() => void store.pause()}>
            Pause
          </button>
        )}
        {(d.captureLive || ["recording", "paused", "starting"].includes(native.phase)) && (
          <button type="button" className="button" onClick={() => void store.stop()}>
            Stop
          </button>
        )}
        {!d.captureLive &&
          !["recording", "starting", "stopping", "processing"].includes(native.phase) && (
            <button
              type="button"
              className={`button ${summaryShown ? "" : "primary"}`}
              disabled={d.pendingAudio || d.otherNoteCurrent}
              onClick={onStart}
            >
              {note.duration_ms > 0 || note.segments.length > 0 || native.phase === "paused"
                ? "Resume"
                : "Start recording"}
            </button>
          )}
      </div>
    </footer>
  );
}
