// The types that cross the boundary, by the core's names: generated.ts writes them from the
// core's own descriptions, and every page imports them from here. Fields keep the core's
// snake_case names.
import type { AudioEvent } from "./generated";

export type * from "./generated";

// The one audio event that carries a reading.
export type AudioLevelEvent = Extract<AudioEvent, { type: "level" }>;
