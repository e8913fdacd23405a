// The onboarding flow: the frame with its progress line, phases and Back, and the content of
// each step, from the microphone to the first-use choice. "Open Corvane" hands the completed
// progress to the hub.
import { useEffect, useState, type ReactNode } from "react";
import type { OnboardingProgress, PermissionKind } from "../../bindings/types";
import type { HubClient } from "../../clients/hub";
import { useStore } from "../../store";
import { shortcutLabel } from "../settings/shortcutText";
import { takenShortcutText } from "../settings/takenShortcut";
import {
  DEFAULT_KEY_COMBINATION,
  FUNCTION_KEY,
  OnboardingController,
  PERMISSION_NAMES,
  missingPermission,
  readyToTest,
  type FirstUse,
  type OnboardingState,
} from "./onboardingController";
import { PracticeStep } from "./PracticeStep";
import { ShortcutKeys } from "./ShortcutKeys";
import { speedResult, timeSavedText, TYPING_WPM } from "./speed";
import { backStep, isPracticeStep, phaseOf, progressPercent } from "./steps";
import { VoiceLevel } from "./VoiceLevel";
import "./onboarding.css";

// The X11 desktop never hands the function key to applications, so this build teaches the
// key-combination shortcut instead.
export const FUNCTION_KEY_TAP_AVAILABLE = false;

export interface OnboardingFlowProps {
  client: HubClient;
  progress: OnboardingProgress;
  onComplete: (progress: OnboardingProgress) => void;
  functionKeyTap?: boolean;
  // This build has no speech model: nothing it hears becomes text.
  speechModelAbsent?: boolean;
}

export const NO_MODEL_PRACTICE_RESULT =
  "Nothing was measured: this copy of Corvane has no speech model, so it cannot turn speech into text.";

export const COMPLETED_PROGRESS: OnboardingProgress = {
  schema_version: 2,
  current_step: "complete",
  completed: true,
};

export function OnboardingFlow({
  client,
  progress,
  onComplete,
  functionKeyTap = FUNCTION_KEY_TAP_AVAILABLE,
  speechModelAbsent = false,
}: OnboardingFlowProps) {
  const [controller] = useState(
    () => new OnboardingController(client, progress, { functionKeyTap, onComplete }),
  );
  useEffect(() => {
    controller.start();
    return () => controller.stop();
  }, [controller]);
  const state = useStore(controller.store);
  const step = state.step;
  const phase = phaseOf(step);
  const busy =
    state.snapshot?.phase.status === "recording" || state.snapshot?.phase.status === "transcribing";
  const back = backStep(step);
  const dark = step === "time-savings";

  return (
    <section className="onboarding" data-tone={dark ? "dark" : "light"} aria-label="Corvane setup">
      <div className="onboarding-progress" style={{ width: `${progressPercent(step)}%` }} />
      {!dark && (
        <>
          <div className="onboarding-mark first" aria-hidden="true" />
          <div className="onboarding-mark second" aria-hidden="true" />
        </>
      )}
      <header className="onboarding-header">
        {back && !busy ? (
          <button type="button" className="onboarding-back" onClick={() => controller.back()}>
            <span aria-hidden="true">‹ </span>Back
          </button>
        ) : (
          <span />
        )}
        <div
          className="onboarding-phases"
          role="group"
          aria-label={`Onboarding progress: ${phase}`}
        >
          <span data-current={phase === "setup" || undefined}>Set up</span>
          <span data-current={phase === "learn" || undefined}>Learn</span>
        </div>
        <span />
      </header>
      <div className="onboarding-content">
        <StepContent controller={controller} state={state} speechModelAbsent={speechModelAbsent} />
      </div>
      <div className="onboarding-status" aria-live="polite">
        {state.error ? (
          <p role="alert">{state.error}</p>
        ) : (
          statusText(state) && (
            // The ready microphone says so on its step already: the line is kept for the live
            // region, and not drawn a second time.
            <p className={repeatsStep(state) ? "visually-hidden" : undefined}>
              {statusText(state)}
            </p>
          )
        )}
      </div>
    </section>
  );
}

function repeatsStep(state: OnboardingState): boolean {
  return !state.announcement && state.step === "microphone" && state.microphone.ready;
}

function statusText(state: OnboardingState): string {
  if (state.announcement) return state.announcement;
  if (state.step === "microphone" && state.microphone.ready) return "Your microphone is ready.";
  if (state.checking) return "Listening for your voice…";
  if (isPracticeStep(state.step)) {
    const status = state.snapshot?.phase.status;
    if (status === "recording") return "Listening…";
    if (status === "transcribing") return "Turning speech into text…";
  }
  return "";
}

interface StepProps {
  controller: OnboardingController;
  state: OnboardingState;
  speechModelAbsent?: boolean;
}

function StepContent({ controller, state, speechModelAbsent = false }: StepProps) {
  const step = state.step;
  if (step === "microphone") return <MicrophoneStep controller={controller} state={state} />;
  if (step === "shortcut") return <ShortcutStep controller={controller} state={state} />;
  if (isPracticeStep(step))
    return (
      <PracticeStep
        controller={controller}
        state={state}
        step={step}
        speechModelAbsent={speechModelAbsent}
      />
    );
  if (step === "speed-result")
    return (
      <SpeedResultStep
        controller={controller}
        state={state}
        speechModelAbsent={speechModelAbsent}
      />
    );
  if (step === "time-savings") return <TimeSavingsStep controller={controller} state={state} />;
  if (step === "first-use") return <FirstUseStep controller={controller} state={state} />;
  return null;
}

function permissionButtonText(kind: PermissionKind, state: string) {
  const name = PERMISSION_NAMES[kind];
  return state === "denied" || state === "restricted" ? `Open ${name} Settings` : `Allow ${name}`;
}

function MicrophoneStep({ controller, state }: StepProps) {
  const microphone = state.permissions.microphone;
  const ready = state.microphone.ready;
  return (
    <div className="onboarding-step">
      <h1>Let Corvane hear you</h1>
      <p className="onboarding-lead">
        Corvane uses the microphone only while you dictate or run this check.
      </p>
      <VoiceLevel
        state={ready ? "complete" : state.checking ? "listening" : "idle"}
        reading={state.level}
      />
      <p>Do the bars move when you speak?</p>
      <p className="onboarding-note">
        {ready
          ? "Your microphone is ready."
          : state.checking
            ? "Say a few words. The trail moves only when Corvane hears you."
            : "Your audio stays on this computer."}
      </p>
      <div className="onboarding-actions">
        {microphone === "granted" ? (
          <button
            type="button"
            className="button primary"
            disabled={!ready}
            onClick={() => void controller.continueFromMicrophone()}
          >
            Continue
          </button>
        ) : (
          <button
            type="button"
            className="button primary"
            onClick={() => controller.requestPermission("microphone")}
          >
            {microphone === "denied" || microphone === "restricted"
              ? "Open Microphone Settings"
              : "Allow microphone"}
          </button>
        )}
      </div>
    </div>
  );
}

// The two permissions with their states and a button for the first one missing. `keep` keeps
// the rows once both are ready, so that a request's result shows as "Ready" rather than the rows
// vanishing; `primary` draws the button as the step's main action.
function PermissionRows({
  controller,
  state,
  keep = false,
  primary = true,
}: StepProps & { keep?: boolean; primary?: boolean }) {
  const missing = missingPermission(state.permissions);
  if (!missing && !keep) return null;
  return (
    <>
      <ul className="permission-rows">
        {(["accessibility", "input_monitoring"] as const).map((kind) => (
          <li key={kind}>
            <span>{PERMISSION_NAMES[kind]}</span>
            <span data-ready={state.permissions[kind] === "granted" || undefined}>
              {state.permissions[kind] === "granted" ? "Ready" : "Needed"}
            </span>
          </li>
        ))}
      </ul>
      {missing && (
        <button
          type="button"
          className={primary ? "button primary" : "button"}
          onClick={() => controller.requestPermission(missing)}
        >
          {permissionButtonText(missing, state.permissions[missing])}
        </button>
      )}
    </>
  );
}

function ShortcutStep({ controller, state }: StepProps) {
  if (!controller.functionKeyTap)
    return <KeyCombinationStep controller={controller} state={state} />;
  const ready = readyToTest(state, true);
  const missing = missingPermission(state.permissions);
  return (
    <div className="onboarding-step">
      <h1>{ready ? "Test the keyboard shortcut" : "Set up the keyboard shortcut"}</h1>
      <p className="onboarding-lead">
        Hold Fn to dictate in any app. You will try hands-free mode next.
      </p>
      <p>Does the key turn blue while pressing it?</p>
      <ShortcutKeys
        shortcut={FUNCTION_KEY}
        pressed={state.mode !== "idle"}
        label="Fn key illustration"
      />
      <p className="onboarding-note">
        {ready
          ? "Press and hold the real Fn key. Clicking this key does not count."
          : "Corvane needs two system permissions so Fn works in every app."}
      </p>
      <div className="onboarding-actions column">
        {missing ? (
          <PermissionRows controller={controller} state={state} />
        ) : state.restartFailed ? (
          <button
            type="button"
            className="button primary"
            onClick={() => controller.retryRestart()}
          >
            Try restart again
          </button>
        ) : state.restarting ? (
          <button type="button" className="button primary" disabled>
            Restarting Corvane…
          </button>
        ) : (
          <p className="onboarding-waiting">Waiting for the real Fn key…</p>
        )}
      </div>
    </div>
  );
}

// Where the function key cannot be watched: the key combination from the settings, held (or
// pressed, in toggle mode) like the function key would be.
function KeyCombinationStep({ controller, state }: StepProps) {
  const ready = readyToTest(state, false);
  const taken = useStore(controller.taken.store);
  const shortcut = state.settings?.shortcut ?? "";
  const shown = shortcutLabel(shortcut);
  const toggle = state.settings?.shortcut_mode === "toggle";
  const takenShortcut = state.settings && shortcut !== FUNCTION_KEY ? state.takenShortcut : null;
  return (
    <div className="onboarding-step">
      <h1>{ready ? "Test the keyboard shortcut" : "Set up the keyboard shortcut"}</h1>
      <p className="onboarding-lead">
        {!state.settings
          ? ""
          : takenShortcut !== null
            ? takenShortcutText(takenShortcut)
            : !ready
              ? "Dictation needs a key combination to start."
              : toggle
                ? `Press ${shown} to start dictating in any app, and press it again to stop.`
                : `Hold ${shown} to dictate in any app.`}
      </p>
      {ready && (
        <>
          <p>Do the keys turn blue while pressing them?</p>
          <ShortcutKeys
            shortcut={shortcut}
            pressed={state.mode !== "idle"}
            label="Shortcut keys illustration"
          />
          <p className="onboarding-note">
            Press the real keys. Clicking these keys does not count.
          </p>
        </>
      )}
      {takenShortcut !== null && taken.error && (
        <p className="onboarding-note" role="alert">
          {taken.error}
        </p>
      )}
      <div className="onboarding-actions column">
        {takenShortcut !== null ? (
          <button
            type="button"
            className="button primary"
            aria-pressed={taken.capturing}
            disabled={taken.saving}
            onClick={() =>
              taken.capturing ? controller.taken.stopRecording() : controller.taken.record()
            }
          >
            {taken.capturing ? "Press keys…" : "Record another shortcut"}
          </button>
        ) : state.settings && !ready ? (
          <button
            type="button"
            className="button primary"
            onClick={() => controller.useKeyCombination()}
          >
            Use {shortcutLabel(DEFAULT_KEY_COMBINATION)}
          </button>
        ) : (
          ready && (
            <p className="onboarding-waiting">
              {state.mode === "idle" ? `Waiting for ${shown}…` : `Release ${shown} to go on.`}
            </p>
          )
        )}
        {/* Here the permissions only help insertion: the shortcut's action is the main one. */}
        <PermissionRows
          controller={controller}
          state={state}
          keep={state.settings !== null}
          primary={false}
        />
      </div>
    </div>
  );
}

// The two results: what was measured, and Continue.
function ResultStep({
  controller,
  children,
}: {
  controller: OnboardingController;
  children: ReactNode;
}) {
  return (
    <div className="onboarding-step">
      {children}
      <div className="onboarding-actions">
        <button type="button" className="button primary" onClick={() => controller.next()}>
          Continue
        </button>
      </div>
    </div>
  );
}

function SpeedResultStep({ controller, state, speechModelAbsent = false }: StepProps) {
  const result = speedResult(state.attempts);
  return (
    <ResultStep controller={controller}>
      {result.wpm === null && speechModelAbsent ? (
        <>
          <h1>Practice skipped</h1>
          <p className="onboarding-lead">{NO_MODEL_PRACTICE_RESULT}</p>
        </>
      ) : result.wpm === null ? (
        <>
          <h1>Practice complete</h1>
          <p className="onboarding-lead">Your next dictation will keep measuring locally.</p>
        </>
      ) : (
        <>
          <h1>Your voice moves quickly</h1>
          <p className="onboarding-figure">{result.wpm} WPM</p>
          <p className="onboarding-lead">{result.words} words spoken</p>
        </>
      )}
    </ResultStep>
  );
}

function TimeSavingsStep({ controller, state }: StepProps) {
  const saved = speedResult(state.attempts).secondsSaved;
  return (
    <ResultStep controller={controller}>
      {saved === null ? (
        <>
          <h1>Make room for better work</h1>
          <p className="onboarding-lead">Keep dictating to build a useful comparison.</p>
        </>
      ) : (
        <>
          <h1>With Corvane you could save</h1>
          <p className="onboarding-figure">
            <em>{timeSavedText(saved)}</em>
          </p>
          <p className="onboarding-lead">Compared with typing at {TYPING_WPM} WPM</p>
        </>
      )}
    </ResultStep>
  );
}

const USES: { id: FirstUse; label: string; line: string }[] = [
  { id: "chat", label: "Chat", line: "Reply to the conversation without breaking focus." },
  { id: "email", label: "Email", line: "Draft the email while the idea is still clear." },
  { id: "notes", label: "Notes", line: "Capture a thought before it disappears." },
  { id: "documents", label: "Documents", line: "Turn an outline into a useful first draft." },
  { id: "coding", label: "Coding", line: "Explain the change directly in your coding workspace." },
];
const NO_USE_LINE = "Choose where your voice can remove the most friction.";

function FirstUseStep({ controller, state }: StepProps) {
  const chosen = USES.find((u) => u.id === state.choice);
  const shortcut = controller.functionKeyTap ? FUNCTION_KEY : (state.settings?.shortcut ?? "");
  const toggle = !controller.functionKeyTap && state.settings?.shortcut_mode === "toggle";
  return (
    <div className="onboarding-step">
      <h1>How would you like to use Corvane first?</h1>
      <p className="onboarding-lead">Choose one idea for your first real dictation.</p>
      <div className="first-use">
        <div className="first-use-choices">
          {USES.map((use) => (
            <button
              key={use.id}
              type="button"
              className="button"
              aria-pressed={state.choice === use.id}
              onClick={() => controller.choose(use.id)}
            >
              {use.label}
            </button>
          ))}
        </div>
        <div className="first-use-line">
          <p>{chosen ? chosen.line : NO_USE_LINE}</p>
          <p className="first-use-key">
            <ShortcutKeys shortcut={shortcut} small />
            {toggle ? "Press in any text field" : "Hold in any text field"}
          </p>
        </div>
      </div>
      <div className="onboarding-actions">
        <button
          type="button"
          className="button primary"
          disabled={!state.choice || state.finishing}
          onClick={() => controller.finish()}
        >
          {state.finishing ? "Opening Corvane…" : "Open Corvane"}
        </button>
      </div>
    </div>
  );
}
