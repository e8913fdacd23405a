// The record types that cross the boundary, by the core's names, where the core does not yet
// describe them from their own tables (those are generated.ts's, and are exported here too so
// that every page imports its types from one place). Fields keep the core's snake_case names.
// Where a view does not read a type's fields yet it stays an open record; the views that use a
// type spell out the fields they read.
import type {
  ErrorCode,
  ModelDownloadPhase,
  NotetakerError,
  NotetakerSource,
  NotetakerSummaryStatus,
  PermissionState,
} from "./generated";

export type {
  AppSettings,
  AppSettingsPatch,
  Appearance,
  DictionaryErrorCode,
  ErrorCode,
  HistoryStats,
  InputDevice,
  InsertionMethod,
  InsertionStatus,
  ModelDownloadPhase,
  ModelStatus,
  NotetakerError,
  NotetakerSource,
  NotetakerSummaryStatus,
  PermissionKind,
  PermissionRequestOutcome,
  PermissionState,
  ShortcutMode,
  SnippetErrorCode,
} from "./generated";

export type JsonObject = { [key: string]: unknown };

export type DictationPhase =
  | { status: "idle" }
  | { status: "recording"; started_at_utc: string }
  | { status: "transcribing" }
  | { status: "inserting"; transcript: string }
  | { status: "saved"; dictation_id: string; insertion_status: string }
  | { status: "practice_ready"; output: PracticeOutput }
  | { status: "cancelled" }
  | { status: "error"; code: ErrorCode; transcript: string | null; retryable: boolean };

// What a practice dictation produced; the onboarding page reads these fields.
export interface PracticeOutput {
  session_id: string;
  plain_text: string;
  rich_text_html: string | null;
  source_word_count: number;
  duration_ms: number;
}

export interface DictationSnapshot {
  job_id: string | null;
  revision: number;
  phase: DictationPhase;
}

export interface DictationRecord {
  id: string;
  created_at_utc: string;
  transcript: string;
  detected_language: string | null;
  duration_ms: number;
  source_app_name: string | null;
  source_app_bundle_id: string | null;
  model_id: string;
  model_revision: string;
  insertion_status: string;
  audio_relative_path: string | null;
}
export type LanguageChoice = { kind: "auto" } | { kind: "specific"; language: string };

export interface LanguageOption {
  locale: string;
  name: string;
  native_name: string;
  short_label: string;
}
export type SpeechModelInfo = JsonObject;
export interface OnboardingProgress {
  schema_version: number;
  current_step: string;
  completed: boolean;
}

export interface DictionaryEntry {
  id: string;
  kind: "vocabulary" | "replacement";
  preferred_text: string;
  normalized_preferred: string;
  recognized_text: string | null;
  normalized_recognized: string | null;
  source: "manual" | "learned";
  enabled: boolean;
  applied_count: number;
  last_applied_at_utc: string | null;
  created_at_utc: string;
  updated_at_utc: string;
}
export interface DictionaryPage {
  items: DictionaryEntry[];
  next_cursor: string | null;
}
export type DictionaryEntryInput =
  | { kind: "vocabulary"; id: string | null; preferred_text: string }
  | { kind: "replacement"; id: string | null; recognized_text: string; preferred_text: string };

export interface SnippetSpan {
  text: string;
  bold: boolean;
  italic: boolean;
  link: string | null;
}
export interface SnippetListItem {
  spans: SnippetSpan[];
}
export type SnippetBlock =
  | { kind: "paragraph"; spans: SnippetSpan[] }
  | { kind: "bullet_list"; items: SnippetListItem[] }
  | { kind: "ordered_list"; items: SnippetListItem[] };
export interface SnippetDocument {
  blocks: SnippetBlock[];
}
export interface Snippet {
  id: string;
  trigger_text: string;
  normalized_trigger: string;
  expansion_text: string;
  expansion_document: SnippetDocument;
  enabled: boolean;
  applied_count: number;
  last_applied_at_utc: string | null;
  created_at_utc: string;
  updated_at_utc: string;
}
export interface SnippetInput {
  id: string | null;
  trigger_text: string;
  expansion_text: string;
  expansion_document: SnippetDocument | null;
  enabled: boolean;
}

export interface ModelDownloadSnapshot {
  phase: ModelDownloadPhase;
  downloaded_bytes: number;
  total_bytes: number;
  error: ErrorCode | null;
}

export interface PermissionSnapshot {
  microphone: PermissionState;
  accessibility: PermissionState;
  input_monitoring: PermissionState;
}

export interface FunctionKeyTapStatus {
  installed: boolean;
  // The stored key combination that another application holds, so that it is not registered
  // and dictation has no shortcut; null when the shortcut works.
  taken_shortcut: string | null;
}
export type InsertionOutcome = JsonObject;
export interface ScratchpadSpan {
  text: string;
  bold: boolean;
  italic: boolean;
  underline: boolean;
}
export interface ScratchpadBlock {
  kind: "paragraph" | "bullet" | "numbered";
  spans: ScratchpadSpan[];
}
export interface ScratchpadDocument {
  blocks: ScratchpadBlock[];
}
export interface ScratchpadNote {
  id: string;
  title: string;
  body: string;
  document: ScratchpadDocument;
  updated_at: number;
}
export interface ScratchpadNoteInput {
  id: string | null;
  title: string;
  document: ScratchpadDocument;
}

export type NotetakerPhase =
  "idle" | "starting" | "recording" | "stopping" | "paused" | "processing" | "error";
export interface NotetakerSnapshot {
  note_id: string | null;
  phase: NotetakerPhase;
  elapsed_ms: number;
  microphone_active: boolean;
  system_audio_active: boolean;
  error: NotetakerError | null;
}
export type NotetakerSummaryAvailability =
  "available" | "not_enabled" | "device_not_eligible" | "model_not_ready" | "unavailable";
export interface NotetakerSegment {
  id: string;
  source: NotetakerSource;
  start_ms: number;
  end_ms: number;
  text: string;
}
export interface NotetakerNote {
  id: string;
  title: string;
  thoughts: string;
  summary: string;
  summary_edited: boolean;
  summary_status: NotetakerSummaryStatus;
  created_at: number;
  updated_at: number;
  duration_ms: number;
  segments: NotetakerSegment[];
  revision: number;
  locale: string;
  pending_audio_chunks: number;
}
export interface NotetakerNoteInput {
  id: string;
  expected_revision: number;
  title: string | null;
  thoughts: string | null;
  summary: string | null;
}

export type LocalDictationRequest =
  | { kind: "capture"; request_id: string; target_id: string }
  | { kind: "insert"; request_id: string; target_id: string; text: string };
export interface AudioLevelEvent {
  type: "level";
  rms: number;
  peak: number;
  elapsed_ms: number;
}
export type AudioEvent =
  AudioLevelEvent | { type: "speech_started" } | { type: "speech_ended" } | { type: "device_lost" };
export interface HubIntent {
  destination: "settings" | "updates";
  editor: "languages" | null;
}
export interface NotetakerCloseRequest {
  quit: boolean;
  request_id: number;
  cancelled: boolean;
}
export type ShortcutAction = "none" | "start" | "stop" | "cancel";
export type FunctionRecordingMode = "idle" | "held" | "autonomous";

// The events' payloads by the core's names: a payload that wraps one value is that value.
export type LocalDictationRequestEvent = LocalDictationRequest;
export type DictationStateEvent = DictationSnapshot;
export type HistoryChangedEvent = null;
export type HubIntentEvent = HubIntent;
export type NotetakerActionErrorEvent = NotetakerError;
export type NotetakerChangedEvent = { id: string };
export type NotetakerStateEvent = NotetakerSnapshot;
export type ScratchpadCloseRequest = boolean;
export type ShortcutActionEvent = ShortcutAction;
export type ShortcutCaptureEvent = string;
export type FunctionRecordingModeEvent = FunctionRecordingMode;
