// The onboarding flow's steps in the order they are shown, where each one leads, and how far
// along the flow each one is.
import type { OnboardingProgress } from "../../bindings/types";

export const STEPS = [
  "microphone",
  "shortcut",
  "message",
  "email",
  "list",
  "speed-result",
  "time-savings",
  "first-use",
  "complete",
] as const;

export type StepId = (typeof STEPS)[number];
export type PracticeStepId = "message" | "email" | "list";
export type Phase = "setup" | "learn";

export const PRACTICE_STEPS: readonly PracticeStepId[] = ["message", "email", "list"];

export function isPracticeStep(step: StepId): step is PracticeStepId {
  return (PRACTICE_STEPS as readonly string[]).includes(step);
}

// The step a stored progress opens on. Older records name steps the flow no longer shows; a
// record at "complete" that is not completed has no view of its own and starts over.
export function stepOfProgress(progress: OnboardingProgress): StepId {
  const stored = progress.current_step;
  if (stored === "welcome") return "microphone";
  if (stored === "languages") return "shortcut";
  const known = STEPS.find((s) => s === stored);
  return known && known !== "complete" ? known : "microphone";
}

export function nextStep(step: StepId): StepId {
  return STEPS[Math.min(STEPS.indexOf(step) + 1, STEPS.length - 1)];
}

// The microphone step has no Back; the hub takes over after the last one.
export function backStep(step: StepId): StepId | null {
  const index = STEPS.indexOf(step);
  return index <= 0 || step === "complete" ? null : STEPS[index - 1];
}

export function progressPercent(step: StepId): number {
  return Math.min(100, Math.max(0, (STEPS.indexOf(step) / (STEPS.length - 1)) * 100));
}

export function phaseOf(step: StepId): Phase {
  return STEPS.indexOf(step) < STEPS.indexOf("message") ? "setup" : "learn";
}

export function progressRecord(step: StepId): OnboardingProgress {
  return step === "complete"
    ? { schema_version: 2, current_step: "complete", completed: true }
    : { schema_version: 2, current_step: step, completed: false };
}
