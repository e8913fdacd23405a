// The voice level display: nine bars that follow the microphone while listening, pulse while
// speech is processed, and rest when done or waiting.
import type { AudioLevelEvent } from "../../bindings/types";

export type VoiceState = "listening" | "processing" | "complete" | "idle";

const WEIGHTS = [0.38, 0.62, 0.84, 0.54, 1, 0.72, 0.48, 0.78, 0.42];

const LABELS: Record<VoiceState, string> = {
  listening: "Microphone is receiving your voice",
  processing: "Corvane is processing speech",
  complete: "Voice captured",
  idle: "Microphone is waiting",
};

export function voiceLevel(reading: AudioLevelEvent | null): number {
  if (!reading) return 0;
  return Math.min(1, 9 * Math.max(reading.rms, 0.7 * reading.peak));
}

export function barHeight(state: VoiceState, level: number, weight: number): number {
  switch (state) {
    case "listening":
      return 7 + level * weight * 20;
    case "processing":
      return 10 + weight * 12;
    case "complete":
      return 7 + weight * 10;
    case "idle":
      return 5 + weight * 4;
  }
}

export function VoiceLevel({
  state,
  reading,
}: {
  state: VoiceState;
  reading: AudioLevelEvent | null;
}) {
  const level = voiceLevel(reading);
  return (
    <div className="voice-level" role="img" aria-label={LABELS[state]} data-state={state}>
      {WEIGHTS.map((weight, i) => (
        <span
          key={i}
          className="voice-bar"
          style={{ height: `${barHeight(state, level, weight)}px` }}
        />
      ))}
    </div>
  );
}
