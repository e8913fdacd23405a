// The settings dialog: General and Privacy panes over the hub. Every change is shown at once and
// written behind by the controller; closing it in any way just closes it.
import { useEffect, useId, useState, type ReactNode } from "react";
import type { AppSettings, Appearance, ModelStatus } from "../../bindings/types";
import type { HubClient } from "../../clients/hub";
import { useStore } from "../../store";
import { APP_VERSION } from "../../version";
import type { SettingsPane } from "../HubApp";
import { FAILED_AGAIN, failureReason, NO_MODEL_SETTING, RETRYING } from "../cards/ModelSetupCard";
import { Modal } from "../Modal";
import { FUNCTION_KEY, SettingsController, type SettingsState } from "./settingsController";
import { shortcutLabel } from "./shortcutText";

export interface SettingsDialogProps {
  client: HubClient;
  pane: SettingsPane;
  onPaneChange: (pane: SettingsPane) => void;
  onClose: () => void;
}

const PANES: { id: SettingsPane; label: string }[] = [
  { id: "general", label: "General" },
  { id: "privacy", label: "Privacy" },
];

const MODEL_TEXT: Partial<Record<ModelStatus, string>> = {
  ready: "Ready for offline dictation.",
  loading: "Preparing speech model…",
  repair_needed: "Speech model needs attention",
};

// The model's state, with the reason when it needs attention and whether trying again changed it.
function modelText(state: SettingsState): string {
  if (state.modelRetry === "running") return RETRYING;
  const shown = MODEL_TEXT[state.model] ?? "Checking speech model…";
  if (state.model !== "repair_needed") return shown;
  if (state.modelAbsent) return NO_MODEL_SETTING;
  const again = state.modelRetry === "failed-again" ? ` ${FAILED_AGAIN}` : "";
  return `${shown}. ${failureReason(state.modelProblem)}${again}`;
}

export function SettingsDialog({ client, pane, onPaneChange, onClose }: SettingsDialogProps) {
  const [controller] = useState(() => new SettingsController(client));
  useEffect(() => {
    controller.open();
    return () => controller.close();
  }, [controller]);
  const state = useStore(controller.store);
  const description = useId();
  const paneLabel = PANES.find((p) => p.id === pane)?.label ?? "General";

  return (
    <Modal
      label="Corvane Settings"
      onDismiss={onClose}
      className="settings-dialog"
      describedBy={description}
    >
      <div className="settings-side">
        <h2 className="settings-title">
          <span className="visually-hidden">Corvane </span>Settings
        </h2>
        <p id={description} className="visually-hidden">
          Configure Corvane on this computer.
        </p>
        <nav aria-label="Settings sections">
          <ul className="sidebar-list">
            {PANES.map((p) => (
              <li key={p.id}>
                <button
                  type="button"
                  className="sidebar-entry"
                  aria-current={p.id === pane ? "page" : undefined}
                  onClick={() => onPaneChange(p.id)}
                >
                  {p.label}
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <p className="settings-version">Version {APP_VERSION}</p>
      </div>
      <div className="settings-main">
        <header className="settings-header">
          <h2>{paneLabel}</h2>
          <button
            type="button"
            className="icon-button"
            aria-label="Close Settings"
            data-autofocus
            onClick={onClose}
          >
            ×
          </button>
        </header>
        <div className="settings-body">
          {state.error && (
            <p className="settings-error" role="alert">
              {state.error}
            </p>
          )}
          <p className="visually-hidden" role="status" aria-live="polite">
            {state.status}
          </p>
          {!state.settings ? (
            <div aria-label="Loading settings" role="group">
              <div className="placeholder-row" />
              <div className="placeholder-row" />
            </div>
          ) : pane === "privacy" ? (
            <PrivacyPane controller={controller} state={state} settings={state.settings} />
          ) : (
            <GeneralPane controller={controller} state={state} settings={state.settings} />
          )}
        </div>
      </div>
      {state.confirmingDeletion && (
        <Modal
          label="Delete saved history?"
          onDismiss={() => controller.askDeletion(false)}
          className="confirm-dialog"
        >
          <h2>Delete saved history?</h2>
          <p>This will remove all transcripts and saved audio from this computer.</p>
          <div className="card-actions end">
            <button
              type="button"
              className="button"
              data-autofocus
              onClick={() => controller.askDeletion(false)}
            >
              Cancel
            </button>
            <button
              type="button"
              className="button destructive"
              onClick={() => controller.deleteHistory()}
            >
              Delete saved history
            </button>
          </div>
        </Modal>
      )}
    </Modal>
  );
}

interface PaneProps {
  controller: SettingsController;
  state: SettingsState;
  settings: AppSettings;
}

function Group({ title, children }: { title: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className="settings-group" aria-labelledby={id}>
      <h3 id={id}>{title}</h3>
      <div className="settings-rows">{children}</div>
    </section>
  );
}

function Row({
  label,
  description,
  children,
}: {
  label: string;
  description?: ReactNode;
  children?: ReactNode;
}) {
  const id = useId();
  return (
    <div className="settings-row" role="group" aria-labelledby={id}>
      <div className="settings-row-text">
        <div id={id} className="settings-row-label">
          {label}
        </div>
        {description && <div className="settings-row-description">{description}</div>}
      </div>
      {children && <div className="settings-row-control">{children}</div>}
    </div>
  );
}

// A row that only informs: its text stands where the other rows have their control, so the row
// reads as a fact about the setting rather than as a control that failed to appear.
function InfoRow({ label, text }: { label: string; text: string }) {
  const id = useId();
  return (
    <div
      className="settings-row settings-info-row"
      role="group"
      aria-labelledby={`${id}-label`}
      aria-describedby={`${id}-text`}
    >
      <div className="settings-row-text">
        <div id={`${id}-label`} className="settings-row-label">
          {label}
        </div>
      </div>
      <div id={`${id}-text`} className="settings-row-value">
        {text}
      </div>
    </div>
  );
}

function Switch({
  label,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <button
      type="button"
      role="switch"
      className="switch"
      aria-label={label}
      aria-checked={checked}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span className="switch-thumb" />
    </button>
  );
}

function Choice<V extends string>({
  label,
  value,
  options,
  placeholder,
  onChange,
}: {
  label: string;
  value: V | "";
  options: { value: V; label: string }[];
  placeholder?: string;
  onChange: (value: V) => void;
}) {
  return (
    <select
      className="select"
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value as V)}
    >
      {placeholder !== undefined && (
        <option value="" disabled>
          {placeholder}
        </option>
      )}
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

const SYSTEM_DEFAULT = "__system_default__";
export const FN_UNAVAILABLE_NOTE =
  "The Fn key is not available on this desktop: change it to a key combination to dictate from the keyboard";

function GeneralPane({ controller, state, settings }: PaneProps) {
  const fn = settings.shortcut === FUNCTION_KEY;
  // Where the key never reaches Corvane (X11) the core names "Fn" as the shortcut that cannot
  // work: no permission or restart helps, only a combination.
  const fnUnavailable = fn && state.tap?.taken_shortcut === FUNCTION_KEY;
  const tapMissing = fn && !fnUnavailable && state.tap !== null && !state.tap.installed;
  const permissions = state.permissions;

  let readinessButton: ReactNode = null;
  if (tapMissing) {
    readinessButton =
      permissions?.accessibility !== "granted" ? (
        <button
          type="button"
          className="button"
          onClick={() => controller.requestPermission("accessibility")}
        >
          Allow accessibility support
        </button>
      ) : permissions.input_monitoring !== "granted" ? (
        <button
          type="button"
          className="button"
          onClick={() => controller.requestPermission("input_monitoring")}
        >
          Allow keyboard access
        </button>
      ) : (
        <button type="button" className="button" onClick={() => controller.restart()}>
          Restart Corvane
        </button>
      );
  }

  let microphone: ReactNode = null;
  let microphoneText: string | undefined;
  if (permissions?.microphone === "denied") {
    microphone = (
      <button
        type="button"
        className="button"
        onClick={() => controller.requestPermission("microphone")}
      >
        Open microphone settings
      </button>
    );
  } else if (state.devices.status === "error") {
    microphoneText = "Could not load microphones.";
    microphone = (
      <button type="button" className="button" onClick={() => controller.loadDevices()}>
        Retry microphones
      </button>
    );
  } else if (state.devices.status === "loading") {
    microphoneText = "Loading microphones…";
  } else {
    microphone = (
      <Choice
        label="Microphone"
        value={settings.input_device_id ?? SYSTEM_DEFAULT}
        options={[
          { value: SYSTEM_DEFAULT, label: "System default" },
          ...state.devices.devices.map((d) => ({
            value: d.id,
            label: d.is_default ? `${d.name} — Default` : d.name,
          })),
        ]}
        onChange={(id) => controller.change({ input_device_id: id === SYSTEM_DEFAULT ? null : id })}
      />
    );
  }

  const language = settings.language.kind === "specific" ? settings.language.language : "";
  const known = state.languages.some((l) => l.locale === language);

  return (
    <>
      <Group title="Dictation">
        <Row
          label="Shortcut"
          description={
            <>
              <kbd className="shortcut-text">{shortcutLabel(settings.shortcut)}</kbd>
              {tapMissing && (
                <span className="settings-row-note">Finish enabling the Fn shortcut</span>
              )}
              {fnUnavailable && <span className="settings-row-note">{FN_UNAVAILABLE_NOTE}</span>}
              {!fn && state.tap?.taken_shortcut === settings.shortcut && (
                <span className="settings-row-note">
                  Taken by another application: change it to dictate from the keyboard
                </span>
              )}
            </>
          }
        >
          <button
            type="button"
            className="button"
            aria-label="Change shortcut"
            aria-pressed={state.capturing}
            onClick={() => (state.capturing ? controller.endCapture() : controller.startCapture())}
          >
            {state.capturing ? "Press keys…" : "Change"}
          </button>
          {readinessButton}
        </Row>
        {!fn && (
          <Row label="Shortcut behavior" description="Choose how dictation starts and stops.">
            <Choice
              label="Shortcut behavior"
              value={settings.shortcut_mode}
              options={[
                { value: "hold", label: "Hold to dictate" },
                { value: "toggle", label: "Press once to start and stop" },
              ]}
              onChange={(shortcut_mode) => controller.change({ shortcut_mode })}
            />
          </Row>
        )}
        <Row label="Microphone" description={microphoneText}>
          {microphone}
        </Row>
        <InfoRow label="Dictation language" text="Detects your spoken language automatically." />
        <Row label="Speech model" description={modelText(state)}>
          {((state.model === "repair_needed" && !state.modelAbsent) ||
            state.modelRetry === "running") && (
            <button
              type="button"
              className="button"
              disabled={state.modelRetry === "running"}
              aria-busy={state.modelRetry === "running"}
              onClick={() => controller.checkModel()}
            >
              Try again
            </button>
          )}
        </Row>
        <Row
          label="Learn from your corrections"
          description="Save corrected words on this computer to improve future dictation."
        >
          <Switch
            label="Learn from your corrections"
            checked={settings.automatically_learn_dictionary !== false}
            onChange={(on) => controller.change({ automatically_learn_dictionary: on })}
          />
        </Row>
      </Group>
      <Group title="Notetaker">
        <Row
          label="Notetaker language"
          description={
            state.languagesStatus === "ready"
              ? "Used to transcribe meetings. Dictation detects language automatically."
              : state.languagesStatus === "checking"
                ? "Checking meeting languages…"
                : "Meeting languages are unavailable on this computer."
          }
        >
          {state.languagesStatus === "ready" && (
            <Choice
              label="Notetaker language"
              value={known ? language : ""}
              placeholder="Choose a meeting language"
              options={state.languages.map((l) => ({ value: l.locale, label: l.name }))}
              onChange={(locale) =>
                controller.change({
                  language: { kind: "specific", language: locale },
                  saved_languages: [locale],
                })
              }
            />
          )}
          {state.languagesStatus === "unavailable" && (
            <button type="button" className="button" onClick={() => controller.loadLanguages()}>
              Retry language check
            </button>
          )}
        </Row>
      </Group>
      <Group title="App">
        <Row label="Appearance" description="Follow the system, light, or dark.">
          <Choice<Appearance>
            label="Appearance"
            value={
              settings.appearance === "light" || settings.appearance === "dark"
                ? settings.appearance
                : "system"
            }
            options={[
              { value: "system", label: "Match the system" },
              { value: "light", label: "Light" },
              { value: "dark", label: "Dark" },
            ]}
            onChange={(appearance) =>
              controller.change({
                appearance: appearance === "light" || appearance === "dark" ? appearance : "system",
              })
            }
          />
        </Row>
        <Row label="Open at login" description="Open Corvane when you sign in.">
          <Switch
            label="Open at login"
            checked={settings.launch_at_login}
            onChange={(launch_at_login) => controller.change({ launch_at_login })}
          />
        </Row>
        <Row label="App sounds" description="Play a sound when dictation starts and stops.">
          <Switch
            label="App sounds"
            checked={settings.interaction_sounds}
            onChange={(interaction_sounds) => controller.change({ interaction_sounds })}
          />
        </Row>
      </Group>
    </>
  );
}

function PrivacyPane({ controller, settings }: PaneProps) {
  return (
    <Group title="History & recordings">
      <Row
        label="Save dictations"
        description="Save new transcripts on this computer. Existing saved dictations stay until you delete them."
      >
        <Switch
          label="Save dictations"
          checked={settings.keep_history}
          onChange={(on) =>
            controller.change(
              // Recordings are kept only with their dictations.
              on
                ? { keep_history: true, retain_audio: settings.retain_audio }
                : { keep_history: false, retain_audio: false },
            )
          }
        />
      </Row>
      <Row
        label="Save audio recordings"
        description={
          settings.keep_history
            ? "Keep recordings with saved dictations. This uses more storage."
            : "Turn on Save dictations first."
        }
      >
        <Switch
          label="Save audio recordings"
          checked={settings.retain_audio}
          disabled={!settings.keep_history}
          onChange={(retain_audio) => controller.change({ retain_audio })}
        />
      </Row>
      <Row
        label="Delete saved history"
        description="Remove saved transcripts and recordings from this computer."
      >
        <button
          type="button"
          className="button destructive"
          onClick={() => controller.askDeletion(true)}
        >
          Delete saved history
        </button>
      </Row>
    </Group>
  );
}
