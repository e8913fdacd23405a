// When a practice dictation counts: it must come from the current session, carry text and
// measurements, and be made with the gesture the step teaches (hold-to-talk in the chat,
// hands-free in the mail, either in the notes). Where only a key combination drives dictation
// there is one gesture, so any use of it counts.
import type { PracticeOutput } from "../../bindings/types";
import type { PracticeStepId } from "./steps";

export interface Gestures {
  sawHeld: boolean;
  sawAutonomous: boolean;
}

export function gestureRuleHolds(
  step: PracticeStepId,
  gestures: Gestures,
  anyGesture: boolean,
): boolean {
  if (anyGesture || step === "list") return gestures.sawHeld || gestures.sawAutonomous;
  return step === "message" ? gestures.sawHeld : gestures.sawAutonomous;
}

export function outputBelongs(output: PracticeOutput, sessionId: string): boolean {
  return (
    output.session_id === sessionId &&
    typeof output.plain_text === "string" &&
    output.plain_text.trim() !== "" &&
    output.source_word_count > 0 &&
    output.duration_ms > 0
  );
}
