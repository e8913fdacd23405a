// The onboarding flow's place in the hub. Until its steps are built it is one welcome page whose
// button stores the progress as complete and hands it to the hub.
import { useState } from "react";
import type { OnboardingProgress } from "../../bindings/types";
import type { VellothClient } from "../../clients/velloth";

export interface OnboardingFlowProps {
  client: VellothClient;
  progress: OnboardingProgress;
  onComplete: (progress: OnboardingProgress) => void;
}

export const COMPLETED_PROGRESS: OnboardingProgress = {
  schema_version: 2,
  current_step: "complete",
  completed: true,
};

export function OnboardingFlow({ client, onComplete }: OnboardingFlowProps) {
  const [busy, setBusy] = useState(false);
  const finish = () => {
    setBusy(true);
    client
      .saveOnboarding(COMPLETED_PROGRESS)
      .catch(() => undefined)
      .finally(() => onComplete(COMPLETED_PROGRESS));
  };
  return (
    <main className="onboarding" aria-label="Corvane onboarding">
      <div className="onboarding-card">
        <h1>Welcome to Corvane</h1>
        <p>Private voice typing that stays on this computer.</p>
        <button type="button" className="button primary" disabled={busy} onClick={finish}>
          Get started
        </button>
      </div>
    </main>
  );
}
