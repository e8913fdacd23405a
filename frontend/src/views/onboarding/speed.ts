// The speaking speed measured over the practice dictations, and the time it saves against
// typing at 40 words a minute.
import type { PracticeStepId } from "./steps";

export type PracticeAttempt =
  | { step: PracticeStepId; outcome: "success"; words: number; durationMs: number }
  | { step: PracticeStepId; outcome: "skipped" };

export const TYPING_WPM = 40;
// Fewer words than this say too little about a speaking speed.
const MINIMUM_WORDS = 5;

export interface SpeedResult {
  words: number;
  durationMs: number;
  wpm: number | null;
  typingWpm: number;
  secondsSaved: number | null;
}

export function speedResult(attempts: readonly PracticeAttempt[]): SpeedResult {
  let words = 0;
  let durationMs = 0;
  for (const attempt of attempts) {
    if (attempt.outcome !== "success") continue;
    words += attempt.words;
    durationMs += attempt.durationMs;
  }
  const result: SpeedResult = {
    words,
    durationMs,
    wpm: null,
    typingWpm: TYPING_WPM,
    secondsSaved: null,
  };
  if (words < MINIMUM_WORDS || !(durationMs > 0)) return result;
  result.wpm = Math.round((words * 60000) / durationMs);
  const typingMs = (words * 60000) / TYPING_WPM;
  const saved = Math.floor((typingMs - durationMs) / 1000);
  result.secondsSaved = saved > 0 ? saved : null;
  return result;
}

export function timeSavedText(seconds: number): string {
  if (seconds < 60) return `${seconds} ${seconds === 1 ? "second" : "seconds"}`;
  const minutes = Math.max(1, Math.round(seconds / 60));
  return `${minutes} ${minutes === 1 ? "minute" : "minutes"}`;
}
