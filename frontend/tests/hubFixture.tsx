// The hub application on a fake transport: a core that answers the hub's start-up reads, and
// helpers to render it and let its calls settle.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach } from "vitest";
import type {
  AppSettings,
  DictationSnapshot,
  HistoryStats,
  OnboardingProgress,
  PermissionSnapshot,
} from "../src/bindings/types";
import { NotetakerClient } from "../src/clients/notetaker";
import { IDLE_SNAPSHOT } from "../src/notetaker/notetakerStore";
import { UpdateClient } from "../src/clients/update";
import { HubClient } from "../src/clients/hub";
import { HubApp } from "../src/views/HubApp";
import { installFake, type FakeTransport } from "./fakeTransport";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
afterEach(cleanup);

export const idleSnapshot = {
  job_id: null,
  revision: 1,
  phase: { status: "idle" },
} satisfies DictationSnapshot;
export const completed = {
  schema_version: 2,
  current_step: "complete",
  completed: true,
} satisfies OnboardingProgress;

export const storedSettings = {
  shortcut: "Option+Space",
  shortcut_mode: "hold",
  language: { kind: "auto" },
  saved_languages: [],
  input_device_id: null,
  appearance: "system",
  keep_history: true,
  retain_audio: true,
  keep_idle_bar_visible: false,
  launch_at_login: false,
  interaction_sounds: true,
  automatically_learn_dictionary: true,
} satisfies AppSettings;

export const zeroStats = {
  total_words: 0,
  average_wpm: 0,
  current_streak_days: 0,
  words_corrected: 0,
  dictionary_fixes: 0,
} satisfies HistoryStats;

export const grantedPermissions = {
  microphone: "granted",
  accessibility: "granted",
  input_monitoring: "granted",
} satisfies PermissionSnapshot;

// A core that answers every read of the hub and of the settings dialog; tests replace answers.
export function hubCore(): FakeTransport {
  return installFake()
    .answer("get_settings", () => ({ ...storedSettings }))
    .answer("update_settings", ({ patch }) => ({ ...storedSettings, ...(patch as object) }))
    .answer("get_permission_snapshot", () => ({ ...grantedPermissions }))
    .answer("get_function_key_tap_status", () => ({ installed: true, taken_shortcut: null }))
    .answer("get_model_status", () => "ready")
    .answer("take_settings_reset_notice", () => false)
    .answer("get_supported_languages", () => [
      {
        locale: "en-US",
        name: "English (United States)",
        native_name: "English",
        short_label: "EN",
      },
      { locale: "fr-FR", name: "French (France)", native_name: "Français", short_label: "FR" },
    ])
    .answer("list_audio_input_devices", () => [
      { id: "usb", name: "USB Microphone", is_default: true },
      { id: "pci", name: "Built-in Audio", is_default: false },
    ])
    .answer("get_onboarding", () => completed)
    .answer("get_history_stats", () => ({ ...zeroStats }))
    .answer("search_history", () => [])
    .answer("search_snippets", () => [])
    .answer("search_dictionary", () => ({ items: [], next_cursor: null }))
    .answer("get_snapshot", () => idleSnapshot)
    .answer("get_notetaker_snapshot", () => ({ ...IDLE_SNAPSHOT }))
    .answer("list_notetaker_notes", () => [])
    .answer("get_model_download_snapshot", () => ({
      phase: "ready",
      downloaded_bytes: 0,
      total_bytes: 0,
      error: null,
    }));
}

// Lets pending promises and the renders they cause run.
export async function settle(rounds = 5) {
  for (let i = 0; i < rounds; i++) await act(async () => await Promise.resolve());
}

export async function renderHub() {
  const client = new HubClient();
  const view = render(
    <HubApp
      client={client}
      notetaker={new NotetakerClient()}
      updates={new UpdateClient()}
      surface="hub"
    />,
  );
  await settle();
  return { client, ...view };
}
