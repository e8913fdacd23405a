// Dictation records as the core sends them.
import type { DictationRecord } from "../src/bindings/types";

let serial = 0;
// A dictation made at that UTC time, with a fresh id.
export function dictation(
  createdAtUtc: string,
  transcript = `Dictation ${++serial}`,
): DictationRecord {
  return {
    id: `id-${++serial}`,
    created_at_utc: createdAtUtc,
    transcript,
    detected_language: "en",
    duration_ms: 4000,
    source_app_name: "Mail",
    source_app_bundle_id: "org.example.mail",
    model_id: "m",
    model_revision: "r",
    insertion_status: "inserted",
    audio_relative_path: null,
  };
}
