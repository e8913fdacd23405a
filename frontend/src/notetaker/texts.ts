// The notetaker views' texts for the core's codes: the summary availability and the errors.
import type { NotetakerSummaryAvailability } from "../bindings/types";
import type { NotetakerFailureCode } from "./notetakerStore";

export const AVAILABILITY_TEXTS: Record<
  Exclude<NotetakerSummaryAvailability, "available">,
  string
> = {
  not_enabled: "Turn on the on-device language model to use summaries.",
  device_not_eligible:
    "The on-device language model cannot run on this computer, so summaries are not supported.",
  model_not_ready:
    "The on-device language model is still being downloaded or prepared. Check again when it is ready.",
  unavailable:
    "Summaries are unavailable: the on-device language model cannot be used on this computer.",
};

export const AVAILABILITY_UNKNOWN = "Summary availability could not be checked. Check again.";

const ERROR_TEXTS: Partial<Record<NotetakerFailureCode, string>> = {
  clipboard: "Copy failed. Your note is still saved. Press Copy to retry.",
  audio_cleanup_failed: "Transcript is saved, but some audio could not be removed. Retry cleanup.",
  storage: "This local save failed. Your edits stay here. Retry saving before you close the app.",
  stale_result:
    "This note changed in another window. Your draft stays here. Retry saving to apply these changed fields to the latest note.",
  busy: "Another recording or pending operation is using the audio session. Stop it before you continue.",
  microphone_denied:
    "Microphone access is needed. Check that a microphone is available and not muted in Sound settings, then retry.",
  system_audio_denied:
    "System audio access is needed. Check that an output device is available in Sound settings, then retry.",
  microphone_unavailable:
    "The microphone stopped. Capture has stopped; saved speech and pending recovery audio remain available.",
  system_audio_unavailable:
    "System audio stopped. Capture has stopped; saved speech and pending recovery audio remain available.",
  device_unavailable:
    "The selected audio device is unavailable. Choose an available microphone in Settings, then retry.",
  sound_settings:
    "Corvane could not open sound settings on this desktop. Check the output device in your desktop's sound settings, then retry.",
  capture_failed:
    "Audio capture stopped with a failure. The last part of the audio may be missing. Retry any saved pending audio before resuming.",
  speech_unavailable:
    "Local transcription is unavailable for this language. Pending audio stays on this computer for retry.",
  speech_failed:
    "Some saved audio could not be transcribed. Retry it or explicitly discard the pending audio.",
  summary_unavailable:
    "The on-device language model is unavailable on this computer. Your transcript remains saved.",
  summary_not_enabled:
    "Turn on the on-device language model, then retry. Your transcript remains saved.",
  summary_device_not_eligible:
    "The on-device language model cannot run on this computer, so summaries are not supported; your transcript remains available.",
  summary_model_not_ready:
    "The on-device language model is still being prepared. Wait until it is ready, then retry. Your transcript remains saved.",
  summary_failed:
    "The local summary could not complete. Your transcript and any previous summary remain saved. Retry generation.",
  empty_transcript: "There is no saved speech to summarize yet.",
  edited_summary: "Your edited summary needs replacement confirmation.",
};

export const SYSTEM_AUDIO_SILENT =
  "No system audio has been transcribed yet. If others in the meeting are speaking, check the output device in Sound settings.";

export const CAPTURE_ATTENTION =
  "Audio capture needs attention. Press Stop to complete shutdown. Saved speech remains on this computer; the last part of the audio may be missing.";

export function errorText(code: NotetakerFailureCode): string {
  return (
    (Object.hasOwn(ERROR_TEXTS, code) && ERROR_TEXTS[code]) ||
    "This operation failed. Your saved note remains on this computer."
  );
}
