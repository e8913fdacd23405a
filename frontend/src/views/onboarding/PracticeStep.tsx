// The three practice steps: a chat window, a mail composer and a notes page that imitate other
// applications, each with a field where the practice dictation's text appears, a coach that
// teaches the step's gesture, and the voice level display.
import type { ReactNode } from "react";
import type { FunctionRecordingMode, PracticeOutput } from "../../bindings/types";
import { shortcutLabel } from "../settings/shortcutText";
import type { OnboardingController, OnboardingState } from "./onboardingController";
import { sanitizePracticeHtml } from "./sanitize";
import { ShortcutKeys } from "./ShortcutKeys";
import type { PracticeStepId } from "./steps";
import { VoiceLevel, type VoiceState } from "./VoiceLevel";

interface ImitatedApp {
  name: string;
  logo: string;
}

const APPS: Record<PracticeStepId, ImitatedApp> = {
  message: { name: "Parley", logo: "P" },
  email: { name: "Quillmail", logo: "Q" },
  list: { name: "Margin", logo: "M" },
};

const COLLEAGUES = [
  { name: "Maya Okafor", text: "Can we share a quick update with the team?" },
  { name: "Tomás Lind", text: "Yes — what should everyone know?" },
];
const TEAM_ADDRESS = "team@example.com";

export function voiceState(state: OnboardingState): VoiceState {
  if (state.practice.accepted) return "complete";
  const status = state.snapshot?.phase.status;
  if (status === "transcribing") return "processing";
  if (status === "recording" || state.mode !== "idle") return "listening";
  return "idle";
}

interface Coach {
  title: string;
  detail: string;
}

// The function key's coach, by step and recording mode.
function functionKeyCoach(step: PracticeStepId, mode: FunctionRecordingMode): Coach {
  if (step === "message") {
    if (mode === "held")
      return { title: "Keep holding and speak", detail: "Release Fn when you are done." };
    if (mode === "autonomous")
      return {
        title: "Use hold-to-talk here",
        detail: "Press Fn once to stop, then hold Fn while you speak.",
      };
    return { title: "Hold Fn while you speak", detail: "Release to insert." };
  }
  if (mode === "autonomous")
    return { title: "Hands-free is on", detail: "Speak, then press Fn once to finish." };
  if (mode === "held")
    return { title: "Try hands-free here", detail: "Release Fn, then double-tap it." };
  return { title: "Double-tap Fn", detail: "Start hands-free dictation." };
}

// The key combination has one gesture, which its mode decides.
function keyCombinationCoach(
  shortcut: string,
  toggle: boolean,
  mode: FunctionRecordingMode,
): Coach {
  if (toggle) {
    return mode === "idle"
      ? { title: `Press ${shortcut} and speak`, detail: "Press it again to insert." }
      : { title: "Keep speaking", detail: `Press ${shortcut} again to finish.` };
  }
  return mode === "idle"
    ? { title: `Hold ${shortcut} while you speak`, detail: "Release to insert." }
    : { title: "Keep holding and speak", detail: `Release ${shortcut} when you are done.` };
}

// The shortcut as the texts name it.
function shortcutName(state: OnboardingState): string {
  return state.settings ? shortcutLabel(state.settings.shortcut) : "the shortcut";
}

function coachOf(state: OnboardingState, step: PracticeStepId, functionKeyTap: boolean): Coach {
  if (voiceState(state) === "processing")
    return { title: "Finishing your dictation", detail: "Corvane will place the result here." };
  if (functionKeyTap) return functionKeyCoach(step, state.mode);
  return keyCombinationCoach(
    shortcutName(state),
    state.settings?.shortcut_mode === "toggle",
    state.mode,
  );
}

function coachPressed(
  state: OnboardingState,
  step: PracticeStepId,
  functionKeyTap: boolean,
): boolean {
  if (!functionKeyTap) return state.mode !== "idle";
  return (
    (step === "message" && state.mode === "held") ||
    (step === "email" && state.mode === "autonomous")
  );
}

function Output({ output }: { output: PracticeOutput }) {
  const html = output.rich_text_html ? sanitizePracticeHtml(output.rich_text_html) : null;
  if (html !== null)
    return <div className="practice-output rich" dangerouslySetInnerHTML={{ __html: html }} />;
  return <div className="practice-output plain">{output.plain_text}</div>;
}

interface FieldProps {
  label?: string;
  state: OnboardingState;
  step: PracticeStepId;
  functionKeyTap: boolean;
  placeholder?: string;
}

// The field the practice text lands in: the output once there is one, else the coach (chat and
// mail) or the placeholder (notes).
function PracticeField({ label, state, step, functionKeyTap, placeholder }: FieldProps) {
  const output = state.practice.output;
  const coach = coachOf(state, step, functionKeyTap);
  return (
    <div
      className="practice-field"
      role="textbox"
      aria-readonly="true"
      aria-multiline="true"
      aria-label={label}
    >
      {output ? (
        <Output output={output} />
      ) : placeholder !== undefined ? (
        <span className="practice-placeholder">{placeholder}</span>
      ) : (
        <div className="practice-coach" aria-live="polite">
          <ShortcutKeys
            shortcut={functionKeyTap ? "Fn" : (state.settings?.shortcut ?? "")}
            pressed={coachPressed(state, step, functionKeyTap)}
            small
          />
          <div>
            <div className="practice-coach-title">{coach.title}</div>
            <div className="practice-coach-detail">{coach.detail}</div>
          </div>
        </div>
      )}
    </div>
  );
}

function ChatBody(props: Omit<FieldProps, "label">) {
  return (
    <div className="chat">
      <nav className="chat-sidebar" aria-label="Corvane workspace">
        <div className="chat-workspace">Corvane</div>
        {["# general", "# product", "# launches"].map((channel) => (
          <div
            key={channel}
            className="chat-channel"
            data-current={channel === "# product" || undefined}
          >
            {channel}
          </div>
        ))}
      </nav>
      <div className="chat-main">
        <div className="chat-title"># product</div>
        {COLLEAGUES.map((c) => (
          <div key={c.name} className="chat-message">
            <span className="chat-avatar" aria-hidden="true">
              {c.name[0]}
            </span>
            <div>
              <strong>{c.name}</strong>
              <div>{c.text}</div>
            </div>
          </div>
        ))}
        <PracticeField {...props} label={`${APPS.message.name} reply field`} />
      </div>
    </div>
  );
}

function MailBody(props: Omit<FieldProps, "label">) {
  return (
    <div className="mail">
      <div className="mail-card">
        <div className="mail-titlebar">New message</div>
        <div className="mail-line">To · {TEAM_ADDRESS}</div>
        <div className="mail-line">Subject · Project update</div>
        <PracticeField {...props} label={`${APPS.email.name} email body`} />
      </div>
    </div>
  );
}

function NotesBody(props: Omit<FieldProps, "label" | "placeholder">) {
  const key = props.functionKeyTap ? "Fn" : shortcutName(props.state);
  return (
    <div className="notes">
      <div className="notes-icon" aria-hidden="true">
        🛒
      </div>
      <h2>Grocery list</h2>
      <p className="notes-line">Quiet voice practice</p>
      <PracticeField {...props} placeholder={`Speak a short list with ${key}…`} />
    </div>
  );
}

function listHint(state: OnboardingState, functionKeyTap: boolean): string {
  if (state.mode === "held") return "Hold-to-talk is active.";
  if (state.mode === "autonomous") return "Hands-free dictation is active.";
  if (functionKeyTap) return "Hold or double-tap Fn";
  return `${state.settings?.shortcut_mode === "toggle" ? "Press" : "Hold"} ${shortcutName(state)}`;
}

const HEADINGS: Record<PracticeStepId, { heading: string; instruction: string }> = {
  message: {
    heading: `Write a quick ${APPS.message.name} message`,
    instruction: "Reply without leaving the conversation.",
  },
  email: {
    heading: "Write an email hands-free",
    instruction: "Speak it as you would write it. Corvane types your words into the body.",
  },
  list: {
    heading: "Make a list quietly",
    instruction: "Use either Fn gesture and speak a short structured list.",
  },
};

// The heading and instruction of a step as this shortcut is used: a held combination leaves
// no hand free, so the mail is not "hands-free" then.
function headingOf(
  step: PracticeStepId,
  state: OnboardingState,
  functionKeyTap: boolean,
): { heading: string; instruction: string } {
  const text = HEADINGS[step];
  if (functionKeyTap) return text;
  const toggle = state.settings?.shortcut_mode === "toggle";
  if (step === "email" && !toggle) return { ...text, heading: "Write a short email" };
  if (step === "list")
    return {
      ...text,
      instruction: `Use ${shortcutName(state)} and speak a short structured list.`,
    };
  return text;
}

export const NO_MODEL_PRACTICE =
  "Corvane cannot listen here: this copy has no speech model, so nothing you say becomes text. Select Skip to go on.";

export function PracticeStep({
  controller,
  state,
  step,
  speechModelAbsent = false,
}: {
  controller: OnboardingController;
  state: OnboardingState;
  step: PracticeStepId;
  speechModelAbsent?: boolean;
}) {
  const functionKeyTap = controller.functionKeyTap;
  const app = APPS[step];
  const text = headingOf(step, state, functionKeyTap);
  const fieldProps = { state, step, functionKeyTap };
  let body: ReactNode;
  if (step === "message") body = <ChatBody {...fieldProps} />;
  else if (step === "email") body = <MailBody {...fieldProps} />;
  else body = <NotesBody {...fieldProps} />;

  return (
    <div className="practice">
      <button
        type="button"
        className="button onboarding-skip"
        onClick={() => void controller.skip()}
      >
        Skip
      </button>
      <h1>{text.heading}</h1>
      <p className="onboarding-lead">{text.instruction}</p>
      {speechModelAbsent && (
        <p className="practice-unavailable" role="alert">
          {NO_MODEL_PRACTICE}
        </p>
      )}
      <section className="imitation" data-app={step} aria-label={`${app.name} practice window`}>
        <header className="imitation-header">
          <span className="imitation-logo" aria-hidden="true">
            {app.logo}
          </span>
          {app.name}
        </header>
        <div className="imitation-body">{body}</div>
        <footer className="imitation-footer">
          {step === "list" ? (
            <span className="imitation-hint">
              <ShortcutKeys
                shortcut={functionKeyTap ? "Fn" : (state.settings?.shortcut ?? "")}
                small
              />
              {listHint(state, functionKeyTap)}
            </span>
          ) : (
            <span className="imitation-hint">Voice input</span>
          )}
          <VoiceLevel state={voiceState(state)} reading={state.level} />
        </footer>
        {state.practice.accepted && (
          <div className="practice-done">
            <button
              type="button"
              className="button primary"
              onClick={() => void controller.continuePractice()}
            >
              Continue
            </button>
          </div>
        )}
        {state.practice.session === "error" && (
          <div className="practice-expired">
            Practice connection expired. Try again.
            <button type="button" className="button" onClick={() => controller.retryPractice()}>
              Try again
            </button>
          </div>
        )}
      </section>
    </div>
  );
}
