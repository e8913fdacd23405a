// The banners above a note's tabs: why no summary can be made, another note holding the capture,
// system audio that stays silent while the microphone is heard, and the standing error with the
// action that may mend it. On this desktop system audio is what the default output plays, so the
// sound settings are offered wherever system audio fails or stays silent.
import { CAPTURE_ATTENTION, errorText, SYSTEM_AUDIO_SILENT } from "../../notetaker/texts";
import type { NotetakerStore, NotetakerView } from "../../notetaker/notetakerStore";
import type { Derived } from "./noteView";

export function NoteBanners({
  store,
  view,
  d,
  summaryNotice,
  summaryError,
}: {
  store: NotetakerStore;
  view: NotetakerView;
  d: Derived;
  summaryNotice: string | null;
  summaryError: boolean;
}) {
  const code = d.errorCode;
  const openAudioSettings = (
    <button type="button" className="button" onClick={() => void store.openAudioSettings()}>
      Open audio settings
    </button>
  );
  const segments = view.note?.segments ?? [];
  const systemAudioSilent =
    d.recording &&
    !d.otherNoteCurrent &&
    code === null &&
    segments.some((s) => s.source === "microphone" && s.text.trim() !== "") &&
    !segments.some((s) => s.source === "system_audio");
  const checkAgain = (
    <button
      type="button"
      className="button"
      disabled={view.summaryChecking}
      onClick={() => void store.refreshSummaryAvailability()}
    >
      Check again
    </button>
  );
  return (
    <>
      {summaryNotice !== null && !summaryError && (
        <div className="notetaker-banner" role="status">
          <span>{summaryNotice} You can record and keep your transcript without a summary.</span>
          {checkAgain}
        </div>
      )}
      {d.otherNoteCurrent && (
        <div className="notetaker-banner" role="status">
          <span>
            {d.recording
              ? `Recording ${d.currentTitle}.`
              : `Another window opened ${d.currentTitle}.`}{" "}
            Your retained edits to {view.note?.title} stay here. Retry saving to open the selected
            note.
          </span>
        </div>
      )}
      {systemAudioSilent && (
        <div className="notetaker-banner" role="status">
          <span>{SYSTEM_AUDIO_SILENT}</span>
          {openAudioSettings}
        </div>
      )}
      {code !== null && (
        <div className="notetaker-banner error" role="alert">
          <span>
            {d.captureLive && view.native.phase === "error" ? CAPTURE_ATTENTION : errorText(code)}
          </span>
          {summaryError && view.summaryAvailability !== "available" && checkAgain}
          {code === "audio_cleanup_failed" && (
            <button
              type="button"
              className="button"
              disabled={d.busy || d.otherNoteCurrent}
              onClick={() => void store.retryAudio()}
            >
              Retry cleanup
            </button>
          )}
          {view.saveStatus === "failed" && (
            <button type="button" className="button" onClick={() => void store.retrySave()}>
              Retry saving
            </button>
          )}
          {code === "microphone_denied" && (
            <button type="button" className="button" onClick={() => void store.requestMicrophone()}>
              Request microphone access
            </button>
          )}
          {(code === "system_audio_denied" || code === "system_audio_unavailable") &&
            openAudioSettings}
        </div>
      )}
    </>
  );
}
