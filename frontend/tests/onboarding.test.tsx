import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type {
  AppSettings,
  DictationPhase,
  FunctionRecordingMode,
  OnboardingProgress,
  OnboardingStepId,
  PermissionState,
  ShortcutMode,
} from "../src/bindings/types";
import { HubClient } from "../src/clients/hub";
import {
  CHECK_SILENCE_MS,
  RESTART_MARKER_KEY,
  TAP_POLL_MS,
  TAP_POLL_READS,
} from "../src/views/onboarding/onboardingController";
import { OnboardingFlow } from "../src/views/onboarding/OnboardingFlow";
import { PRACTICE_RENEW_MS } from "../src/views/onboarding/practiceSession";
import type { FakeTransport } from "./fakeTransport";
import { grantedPermissions, hubCore, settle, storedSettings } from "./hubFixture";

const fnSettings = {
  ...storedSettings,
  shortcut: "Fn",
  shortcut_mode: "hold",
} satisfies AppSettings;

// The core as onboarding meets it: the settings with the function key, everything granted, the
// tap installed; practice sessions open; every dictation command answers.
function onboardingCore(): FakeTransport {
  return hubCore()
    .answer("get_settings", () => ({ ...fnSettings }))
    .answer("update_settings", ({ patch }) => ({ ...fnSettings, ...(patch as object) }))
    .answer("get_snapshot", () => ({ job_id: null, revision: 1, phase: { status: "idle" } }))
    .answer("cancel_dictation", () => ({
      job_id: "j",
      revision: 99,
      phase: { status: "cancelled" },
    }));
}

function progressAt(step: OnboardingStepId): OnboardingProgress {
  return { schema_version: 2, current_step: step, completed: false };
}

async function openFlow(step: OnboardingStepId, functionKeyTap = true) {
  const completions: OnboardingProgress[] = [];
  const view = render(
    <StrictMode>
      <OnboardingFlow
        client={new HubClient()}
        progress={progressAt(step)}
        onComplete={(p) => completions.push(p)}
        functionKeyTap={functionKeyTap}
      />
    </StrictMode>,
  );
  await settle();
  return { ...view, completions };
}

const saved = (fake: FakeTransport) =>
  fake.calls
    .filter((c) => c.command === "save_onboarding")
    .map((c) => (c.args.progress as OnboardingProgress).current_step);
const callsOf = (fake: FakeTransport, command: string) =>
  fake.calls.filter((c) => c.command === command);
const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
const click = async (name: string) => {
  fireEvent.click(screen.getByRole("button", { name }));
  await settle();
};

let revision = 10;
async function deliverPhase(fake: FakeTransport, phase: DictationPhase) {
  revision += 1;
  act(() => fake.deliver("dictation://state", { job_id: "job", revision, phase }));
  await settle();
}
async function mode(fake: FakeTransport, value: FunctionRecordingMode) {
  act(() => fake.deliver("shortcut://function-recording-mode", value));
  await settle();
}
function sessionId(fake: FakeTransport): string {
  const opened = callsOf(fake, "open_practice_session");
  return opened[opened.length - 1].args.sessionId as string;
}
function practiceOutput(
  session: string,
  words = 10,
  durationMs = 5000,
): Extract<DictationPhase, { status: "practice_ready" }> {
  return {
    status: "practice_ready",
    output: {
      session_id: session,
      job_id: "job",
      plain_text: "Shipping the update on Friday.",
      rich_text_html: null,
      detected_language: "en",
      source_word_count: words,
      duration_ms: durationMs,
      model_id: "m",
      model_revision: "r",
      words_corrected: 0,
      dictionary_fixes: 0,
    },
  };
}

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe("the onboarding frame and its moves", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = onboardingCore();
  });

  it.each<[OnboardingStepId, string, string]>([
    ["welcome", "Let Corvane hear you", "setup"],
    ["languages", "Test the keyboard shortcut", "setup"],
    ["speed-result", "Practice complete", "learn"],
  ])("opens a stored %s with %s in the %s phase", async (stored, title, phase) => {
    await openFlow(stored);
    expect(screen.getByRole("region", { name: "Corvane setup" })).toBeTruthy();
    expect(heading()).toBe(title);
    expect(screen.getByRole("group", { name: `Onboarding progress: ${phase}` })).toBeTruthy();
    expect(saved(fake)).toEqual([]);
  });

  it("stores each move before showing it, and stays with a text when storing fails", async () => {
    await openFlow("speed-result");
    await click("Continue");
    expect(heading()).toBe("Make room for better work");
    expect(saved(fake)).toEqual(["time-savings"]);
    fake.answer("save_onboarding", () => Promise.reject("database_unavailable"));
    await click("Back");
    expect(heading()).toBe("Make room for better work");
    expect(alertText()).toBe("Corvane could not save your progress. Try again.");
    fake.answer("save_onboarding", () => null);
    await click("Back");
    expect(heading()).toBe("Practice complete");
    expect(alertText()).toBeNull();
  });

  it("has no Back on the microphone step, and none on a practice step while recording", async () => {
    await openFlow("email");
    expect(screen.getByRole("button", { name: "Back" })).toBeTruthy();
    await deliverPhase(fake, { status: "recording", started_at_utc: "now" });
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    expect(screen.getByText("Listening…")).toBeTruthy();
    await deliverPhase(fake, { status: "transcribing" });
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    expect(screen.getByText("Turning speech into text…")).toBeTruthy();
  });

  it("says so when the setup cannot be read at start", async () => {
    fake.answer("get_function_key_tap_status", () => Promise.reject(new Error("bridge gone")));
    await openFlow("microphone");
    expect(alertText()).toBe("Corvane could not read this computer's setup. Try again.");
  });

  it("stores completion with the first use chosen, which is not stored, and hands it to the hub", async () => {
    const { completions } = await openFlow("first-use");
    const open = screen.getByRole("button", { name: "Open Corvane" }) as HTMLButtonElement;
    expect(open.disabled).toBe(true);
    expect(screen.getByText("Choose where your voice can remove the most friction.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Coding" }));
    expect(screen.getByRole("button", { name: "Coding" }).getAttribute("aria-pressed")).toBe(
      "true",
    );
    expect(screen.getByText("Explain the change directly in your coding workspace.")).toBeTruthy();
    fake.answer("save_onboarding", () => Promise.reject("database_unavailable"));
    await click("Open Corvane");
    expect(alertText()).toBe("Corvane could not save setup. Try again.");
    expect(completions).toEqual([]);
    fake.answer("save_onboarding", () => null);
    await click("Open Corvane");
    expect(completions).toEqual([{ schema_version: 2, current_step: "complete", completed: true }]);
    expect(callsOf(fake, "save_onboarding").map((c) => c.args.progress)).toEqual([
      { schema_version: 2, current_step: "complete", completed: true },
      { schema_version: 2, current_step: "complete", completed: true },
    ]);
  });
});

describe("the microphone step", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = onboardingCore();
  });

  const level = async (rms: number, peak = 0) => {
    act(() => fake.deliver("audio://event", { type: "level", rms, peak, elapsed_ms: 0 }));
    await settle(1);
  };
  const continueButton = () =>
    screen.getByRole("button", { name: "Continue" }) as HTMLButtonElement;

  it("starts a check on the stored device and is ready after three meaningful readings in a row", async () => {
    fake.answer("get_settings", () => ({ ...fnSettings, input_device_id: "usb" }));
    await openFlow("microphone");
    expect(callsOf(fake, "start_microphone_check").at(-1)?.args).toEqual({ deviceId: "usb" });
    expect(
      screen.getByText("Say a few words. The trail moves only when Corvane hears you."),
    ).toBeTruthy();
    await level(0.02);
    await level(0.012);
    await level(0.001);
    await level(0.3);
    await level(0.3);
    expect(continueButton().disabled).toBe(true);
    // A quiet reading with a loud peak counts too.
    await level(0, 0.05);
    expect(continueButton().disabled).toBe(false);
    expect(screen.getByRole("img", { name: "Voice captured" })).toBeTruthy();
    // Once ready it stays ready.
    await level(0);
    expect(continueButton().disabled).toBe(false);
    const stops = callsOf(fake, "stop_microphone_check").length;
    await click("Continue");
    expect(callsOf(fake, "stop_microphone_check").length).toBe(stops + 1);
    expect(heading()).toBe("Test the keyboard shortcut");
  });

  it("stays when stopping the check fails on Continue, and moves on the next time", async () => {
    await openFlow("microphone");
    for (const rms of [0.1, 0.1, 0.1]) await level(rms);
    fake.answer("stop_microphone_check", () => Promise.reject("busy"));
    await click("Continue");
    expect(heading()).toBe("Let Corvane hear you");
    expect(alertText()).toBeNull();
    await click("Continue");
    expect(heading()).toBe("Test the keyboard shortcut");
  });

  it("asks for a missing microphone, says how to grant it, and clears that once granted", async () => {
    vi.useFakeTimers();
    let microphone: PermissionState = "not_determined";
    fake.answer("get_permission_snapshot", () => ({ ...grantedPermissions, microphone }));
    await openFlow("microphone");
    expect(callsOf(fake, "start_microphone_check")).toEqual([]);
    microphone = "denied";
    await click("Allow microphone");
    expect(callsOf(fake, "request_system_permission").at(-1)?.args).toEqual({ kind: "microphone" });
    expect(alertText()).toBe(
      "Check that a microphone is available and not muted in Sound settings, then return to Corvane.",
    );
    expect(screen.getByRole("button", { name: "Open Microphone Settings" })).toBeTruthy();
    microphone = "granted";
    await act(() => vi.advanceTimersByTimeAsync(2000));
    await settle();
    expect(alertText()).toBeNull();
    expect(callsOf(fake, "start_microphone_check")).toHaveLength(1);
  });

  // The core ends a check by itself after its time limit: the readings stop, and the step would
  // go on saying that it listens to a microphone no longer open.
  it("starts a check again once its readings stop, and stays ready", async () => {
    vi.useFakeTimers();
    await openFlow("microphone");
    expect(callsOf(fake, "start_microphone_check")).toHaveLength(1);
    for (const rms of [0.1, 0.1, 0.1]) await level(rms);
    expect(continueButton().disabled).toBe(false);
    // Readings keep the check as it is.
    await act(() => vi.advanceTimersByTimeAsync(CHECK_SILENCE_MS - 100));
    await level(0);
    await act(() => vi.advanceTimersByTimeAsync(CHECK_SILENCE_MS - 100));
    expect(callsOf(fake, "start_microphone_check")).toHaveLength(1);
    // Then none: stopped, and only then started again.
    await act(() => vi.advanceTimersByTimeAsync(200));
    await settle();
    const order = fake.calls
      .map((c) => c.command)
      .filter((c) => c === "start_microphone_check" || c === "stop_microphone_check");
    expect(order.slice(-2)).toEqual(["stop_microphone_check", "start_microphone_check"]);
    expect(callsOf(fake, "start_microphone_check")).toHaveLength(2);
    expect(continueButton().disabled).toBe(false);
    expect(screen.getByRole("img", { name: "Voice captured" })).toBeTruthy();
  });

  it("shows a check that cannot start", async () => {
    fake.answer("start_microphone_check", () => Promise.reject("no_microphone"));
    await openFlow("microphone");
    expect(alertText()).toBe("Corvane could not start the microphone check. Try again.");
  });

  it("re-reads the permissions on focus and says when that fails", async () => {
    await openFlow("microphone");
    const reads = callsOf(fake, "get_permission_snapshot").length;
    fake.answer("get_function_key_tap_status", () => Promise.reject(new Error("gone")));
    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(callsOf(fake, "get_permission_snapshot").length).toBe(reads + 1);
    expect(alertText()).toBe("Corvane could not refresh the system permissions.");
    fake.answer("get_function_key_tap_status", () => ({ installed: true, taken_shortcut: null }));
    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(alertText()).toBeNull();
  });
});

describe("the function-key shortcut step", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = onboardingCore();
  });

  it("changes nothing when Fn in hold mode is set up, shows the key held, and moves on at its release, once", async () => {
    let release: () => void = () => undefined;
    await openFlow("shortcut");
    expect(callsOf(fake, "update_settings")).toEqual([]);
    expect(screen.getByText("Waiting for the real Fn key…")).toBeTruthy();
    fake.answer("save_onboarding", () => new Promise<null>((r) => (release = () => r(null))));
    await mode(fake, "held");
    await mode(fake, "autonomous");
    // Held, the key is drawn pressed and the step stays, so the user sees it turn blue.
    expect(
      screen.getByRole("img", { name: "Fn key illustration" }).hasAttribute("data-pressed"),
    ).toBe(true);
    expect(saved(fake)).toEqual([]);
    await mode(fake, "idle");
    await mode(fake, "held");
    await mode(fake, "idle");
    expect(saved(fake)).toEqual(["message"]);
    await act(async () => release());
    await settle();
    expect(heading()).toBe("Write a quick Parley message");
  });

  it("tries again at the next press when storing the move failed", async () => {
    fake.answer("save_onboarding", () => Promise.reject("database_unavailable"));
    await openFlow("shortcut");
    await mode(fake, "held");
    await mode(fake, "idle");
    expect(alertText()).toBe("Corvane could not save your progress. Try again.");
    fake.answer("save_onboarding", () => null);
    await mode(fake, "held");
    await mode(fake, "idle");
    expect(heading()).toBe("Write a quick Parley message");
  });

  it("asks for the missing permission first", async () => {
    fake.answer("get_permission_snapshot", () => ({
      ...grantedPermissions,
      accessibility: "denied",
    }));
    await openFlow("shortcut");
    expect(heading()).toBe("Set up the keyboard shortcut");
    expect(
      screen.getByText("Corvane needs two system permissions so Fn works in every app."),
    ).toBeTruthy();
    const rows = screen.getByRole("list");
    expect(
      within(rows)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["Accessibility SupportNeeded", "Keyboard AccessReady"]);
    await click("Open Accessibility Support Settings");
    expect(callsOf(fake, "request_system_permission").at(-1)?.args).toEqual({
      kind: "accessibility",
    });
    expect(alertText()).toBe(
      "Turn on the desktop's accessibility support, then return to Corvane.",
    );
    expect(callsOf(fake, "update_settings")).toEqual([]);
  });

  it("says so when the desktop has no settings to open for the missing permission", async () => {
    fake.answer("get_permission_snapshot", () => ({
      ...grantedPermissions,
      accessibility: "denied",
    }));
    fake.answer("request_system_permission", () => Promise.reject("system_settings_unavailable"));
    await openFlow("shortcut");
    await click("Open Accessibility Support Settings");
    expect(alertText()).toBe(
      "This desktop has no accessibility setting Corvane can turn on. Turn on assistive technologies in your desktop's settings, then return to Corvane.",
    );
  });

  it("switches to Fn in hold mode, and waits for the tap before restarting once", async () => {
    vi.useFakeTimers();
    let installed = false;
    fake
      .answer("get_settings", () => ({ ...storedSettings }))
      .answer("get_function_key_tap_status", () => ({ installed, taken_shortcut: null }));
    await openFlow("shortcut");
    expect(callsOf(fake, "update_settings").map((c) => c.args.patch)).toEqual([
      { shortcut: "Fn", shortcut_mode: "hold" },
    ]);
    await act(() => vi.advanceTimersByTimeAsync(TAP_POLL_MS));
    await settle();
    installed = true;
    await act(() => vi.advanceTimersByTimeAsync(TAP_POLL_MS));
    await settle();
    expect(callsOf(fake, "restart_app")).toEqual([]);
    expect(heading()).toBe("Test the keyboard shortcut");
  });

  it("restarts at most once: after the restart it only offers to try again", async () => {
    vi.useFakeTimers();
    fake.answer("get_function_key_tap_status", () => ({ installed: false, taken_shortcut: null }));
    const first = await openFlow("shortcut");
    await act(() => vi.advanceTimersByTimeAsync(TAP_POLL_MS * TAP_POLL_READS));
    await settle();
    expect(saved(fake)).toEqual(["shortcut"]);
    expect(callsOf(fake, "restart_app")).toHaveLength(1);
    expect(
      (screen.getByRole("button", { name: "Restarting Corvane…" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    expect(localStorage.getItem(RESTART_MARKER_KEY)).not.toBeNull();

    // The page after the restart: the tap still does not come up.
    first.unmount();
    await openFlow("shortcut");
    await act(() => vi.advanceTimersByTimeAsync(TAP_POLL_MS * TAP_POLL_READS * 3));
    await settle();
    expect(callsOf(fake, "restart_app")).toHaveLength(1);
    await click("Try restart again");
    expect(callsOf(fake, "restart_app")).toHaveLength(2);
    expect(saved(fake)).toEqual(["shortcut", "shortcut"]);
  });

  it("gives up waiting for the tap when the step is left, and waits afresh on coming back", async () => {
    vi.useFakeTimers();
    fake.answer("get_function_key_tap_status", () => ({ installed: false, taken_shortcut: null }));
    await openFlow("shortcut");
    await act(() => vi.advanceTimersByTimeAsync(TAP_POLL_MS));
    await click("Back");
    expect(heading()).toBe("Let Corvane hear you");
    await act(() => vi.advanceTimersByTimeAsync(TAP_POLL_MS * TAP_POLL_READS));
    expect(callsOf(fake, "restart_app")).toEqual([]);
    for (let i = 0; i < 3; i++) {
      act(() =>
        fake.deliver("audio://event", { type: "level", rms: 0.1, peak: 0.2, elapsed_ms: i }),
      );
    }
    await settle();
    await click("Continue");
    await act(() => vi.advanceTimersByTimeAsync(TAP_POLL_MS * TAP_POLL_READS));
    await settle();
    expect(callsOf(fake, "restart_app")).toHaveLength(1);
  });

  it("says so when the restart fails, and tries again on request", async () => {
    vi.useFakeTimers();
    fake
      .answer("get_function_key_tap_status", () => ({ installed: false, taken_shortcut: null }))
      .answer("restart_app", () => Promise.reject(new Error("cannot restart")));
    await openFlow("shortcut");
    await act(() => vi.advanceTimersByTimeAsync(TAP_POLL_MS * TAP_POLL_READS));
    await settle();
    expect(alertText()).toBe("Corvane could not restart.");
    fake.answer("restart_app", () => null);
    await click("Try restart again");
    expect(alertText()).toBeNull();
    expect(callsOf(fake, "restart_app")).toHaveLength(2);
  });

  it("forgets the restart once the tap runs, so a later setup may restart again", async () => {
    localStorage.setItem(RESTART_MARKER_KEY, "1");
    await openFlow("shortcut");
    expect(localStorage.getItem(RESTART_MARKER_KEY)).toBeNull();
  });
});

describe("the key-combination shortcut step", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = onboardingCore().answer("get_settings", () => ({ ...storedSettings }));
  });

  it("never switches to Fn, names the stored combination, and moves on once the key combination was held and released", async () => {
    await openFlow("shortcut", false);
    expect(heading()).toBe("Test the keyboard shortcut");
    expect(screen.getByText("Hold Alt+Space to dictate in any app.")).toBeTruthy();
    expect(screen.queryByText(/Fn/)).toBeNull();
    expect(screen.getByText("Waiting for Alt+Space…")).toBeTruthy();
    const caps = screen
      .getByRole("img", { name: "Shortcut keys illustration" })
      .querySelectorAll(".key-cap");
    expect([...caps].map((k) => k.textContent)).toEqual(["Alt", "Space"]);
    act(() => fake.deliver("shortcut://action", "start"));
    await settle();
    expect(heading()).toBe("Test the keyboard shortcut");
    expect(
      screen.getByRole("img", { name: "Shortcut keys illustration" }).hasAttribute("data-pressed"),
    ).toBe(true);
    expect(screen.getByText("Release Alt+Space to go on.")).toBeTruthy();
    act(() => fake.deliver("shortcut://action", "stop"));
    await settle();
    expect(heading()).toBe("Write a quick Parley message");
    expect(callsOf(fake, "update_settings")).toEqual([]);
    expect(callsOf(fake, "restart_app")).toEqual([]);
    expect(fake.listenerCount("shortcut://function-recording-mode")).toBe(0);
  });

  it("puts a key combination back when the stored shortcut is Fn", async () => {
    fake.answer("get_settings", () => ({ ...fnSettings }));
    await openFlow("shortcut", false);
    expect(heading()).toBe("Set up the keyboard shortcut");
    await click("Use Alt+Space");
    expect(callsOf(fake, "update_settings").map((c) => c.args.patch)).toEqual([
      { shortcut: "Option+Space", shortcut_mode: "hold" },
    ]);
    expect(heading()).toBe("Test the keyboard shortcut");
  });

  // A window manager holds Alt+Space: the step says so, records another shortcut and tests
  // that one once the core has registered it; one that is taken too is named as such.
  it("names a taken combination, records another and tests it once it works", async () => {
    let taken: string | null = "Option+Space";
    fake
      .answer("get_function_key_tap_status", () => ({ installed: false, taken_shortcut: taken }))
      .answer("update_settings", ({ patch }) => {
        const shortcut = (patch as { shortcut: string }).shortcut;
        if (shortcut === "Control+Option+J") return Promise.reject("shortcut_conflict");
        taken = null;
        return { ...storedSettings, shortcut };
      });
    await openFlow("shortcut", false);
    expect(heading()).toBe("Set up the keyboard shortcut");
    expect(
      screen.getByText(
        /Another application already uses Alt\+Space, so Corvane cannot listen for it\./,
      ),
    ).toBeTruthy();
    expect(screen.queryByRole("img", { name: "Shortcut keys illustration" })).toBeNull();
    act(() => fake.deliver("shortcut://action", "start"));
    act(() => fake.deliver("shortcut://action", "stop"));
    await settle();
    expect(heading()).toBe("Set up the keyboard shortcut");

    await click("Record another shortcut");
    expect(callsOf(fake, "set_shortcut_capture_active").map((c) => c.args.active)).toEqual([true]);
    fireEvent.keyDown(window, { key: "j", code: "KeyJ", ctrlKey: true, altKey: true });
    await settle();
    expect(alertText()).toBe("That shortcut is already in use too. Try another one.");
    expect(heading()).toBe("Set up the keyboard shortcut");

    await click("Record another shortcut");
    fireEvent.keyDown(window, { key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    await settle();
    expect(callsOf(fake, "update_settings").map((c) => c.args.patch)).toEqual([
      { shortcut: "Control+Option+J" },
      { shortcut: "Control+Shift+K" },
    ]);
    expect(heading()).toBe("Test the keyboard shortcut");
    expect(screen.getByText("Waiting for Ctrl+Shift+K…")).toBeTruthy();
    expect(alertText()).toBeNull();
    act(() => fake.deliver("shortcut://action", "start"));
    await settle();
    act(() => fake.deliver("shortcut://action", "stop"));
    await settle();
    expect(heading()).toBe("Write a quick Parley message");
  });

  it("counts any gesture of the key combination in the practice steps", async () => {
    fake.answer("get_settings", () => ({ ...storedSettings, shortcut_mode: "toggle" }));
    await openFlow("email", false);
    expect(screen.getByText("Press Alt+Space and speak")).toBeTruthy();
    act(() => fake.deliver("shortcut://action", "start"));
    await settle();
    expect(screen.getByText("Keep speaking")).toBeTruthy();
    await deliverPhase(fake, practiceOutput(sessionId(fake)));
    await click("Continue");
    expect(heading()).toBe("Make a list quietly");
  });

  it("keeps one main action, and shows a granted permission as ready instead of dropping the rows", async () => {
    let accessibility: PermissionState = "denied";
    fake
      .answer("get_settings", () => ({ ...fnSettings }))
      .answer("get_permission_snapshot", () => ({ ...grantedPermissions, accessibility }))
      .answer("request_system_permission", () => {
        accessibility = "granted";
        return "setting_turned_on";
      });
    await openFlow("shortcut", false);
    const primaries = () =>
      [...document.querySelectorAll(".onboarding-actions .button.primary")].map(
        (b) => b.textContent,
      );
    expect(primaries()).toEqual(["Use Alt+Space"]);
    const rows = () =>
      [...document.querySelectorAll(".permission-rows li")].map((li) => li.textContent);
    expect(rows()).toEqual(["Accessibility SupportNeeded", "Keyboard AccessReady"]);
    await click("Open Accessibility Support Settings");
    expect(rows()).toEqual(["Accessibility SupportReady", "Keyboard AccessReady"]);
    expect(screen.queryByRole("button", { name: /Accessibility Support Settings/ })).toBeNull();
  });

  // What each practice page says, for both uses of the key combination: the stored keys and
  // what this build does, never the function key, a double-tap or formatting it cannot do.
  it.each<[OnboardingStepId, ShortcutMode, string, string]>([
    ["message", "hold", "Write a quick Parley message", "Hold Alt+Space while you speak"],
    ["email", "hold", "Write a short email", "Hold Alt+Space while you speak"],
    ["email", "toggle", "Write an email hands-free", "Press Alt+Space and speak"],
    ["list", "hold", "Make a list quietly", "Hold Alt+Space"],
  ])(
    "names only the key combination on the %s page in %s mode",
    async (step, shortcutMode, title, how) => {
      fake.answer("get_settings", () => ({ ...storedSettings, shortcut_mode: shortcutMode }));
      await openFlow(step, false);
      expect(heading()).toBe(title);
      const page = screen.getByRole("region", { name: "Corvane setup" });
      expect(page.textContent).toContain(how);
      expect(page.textContent).not.toMatch(/\bFn\b|double-tap|formats/i);
    },
  );

  it("names a shortcut changed elsewhere at once", async () => {
    const client = new HubClient();
    render(
      <OnboardingFlow
        client={client}
        progress={progressAt("message")}
        onComplete={() => undefined}
        functionKeyTap={false}
      />,
    );
    await settle();
    expect(screen.getByText("Hold Alt+Space while you speak")).toBeTruthy();
    await act(async () => {
      await client.updateSettings({ shortcut: "Control+Shift+J" });
    });
    expect(screen.getByText("Hold Ctrl+Shift+J while you speak")).toBeTruthy();
  });

  // The notes page names the gesture the settings hold.
  it.each<[ShortcutMode, string]>([
    ["hold", "Hold Alt+Space"],
    ["toggle", "Press Alt+Space"],
  ])("tells how to dictate the list in %s mode", async (shortcutMode, hint) => {
    fake.answer("get_settings", () => ({ ...storedSettings, shortcut_mode: shortcutMode }));
    await openFlow("list", false);
    const footer = screen
      .getByRole("region", { name: "Margin practice window" })
      .querySelector("footer");
    expect(footer?.textContent).toContain(hint);
  });
});

describe("the practice steps", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = onboardingCore();
  });

  it("counts a held dictation in the chat and ignores a hands-free one there", async () => {
    await openFlow("message");
    const session = sessionId(fake);
    expect(session).toMatch(/^[0-9a-f]{64}$/);
    await mode(fake, "autonomous");
    expect(screen.getByText("Use hold-to-talk here")).toBeTruthy();
    await deliverPhase(fake, practiceOutput(session));
    // Shown in the window, but not counted: no Continue, nothing stored.
    expect(screen.getByRole("textbox", { name: "Parley reply field" }).textContent).toBe(
      "Shipping the update on Friday.",
    );
    expect(screen.queryByRole("button", { name: "Continue" })).toBeNull();
    expect(heading()).toBe("Write a quick Parley message");
    expect(saved(fake)).toEqual([]);
    await mode(fake, "held");
    await deliverPhase(fake, practiceOutput(session));
    // Counted: the text stays in view with "Practice complete." until Continue.
    expect(screen.getByText("Practice complete.")).toBeTruthy();
    expect(saved(fake)).toEqual([]);
    await click("Continue");
    expect(saved(fake)).toEqual(["email"]);
    expect(heading()).toBe("Write an email hands-free");
    // One session serves the following steps; the announcement belonged to the step it
    // completed, not to the next one, which is not done yet.
    expect(callsOf(fake, "open_practice_session")).toHaveLength(2); // strict mode mounts twice
    expect(screen.queryByText("Practice complete.")).toBeNull();
  });

  it("ignores an output of another session, without text or words, and a repeat of an accepted one", async () => {
    await openFlow("list");
    const session = sessionId(fake);
    await mode(fake, "held");
    await deliverPhase(fake, practiceOutput("0".repeat(64)));
    await deliverPhase(fake, practiceOutput(session, 0));
    await deliverPhase(fake, {
      ...practiceOutput(session),
      output: { ...practiceOutput(session).output, plain_text: " " },
    });
    expect(saved(fake)).toEqual([]);
    expect(screen.queryByRole("button", { name: "Continue" })).toBeNull();
    await deliverPhase(fake, practiceOutput(session));
    await deliverPhase(fake, practiceOutput(session, 99));
    await click("Continue");
    expect(saved(fake)).toEqual(["speed-result"]);
    expect(heading()).toBe("Your voice moves quickly");
    expect(screen.getByText("10 words spoken")).toBeTruthy();
  });

  it("measures the speed from two successes and a skip: 120 WPM and 20 seconds", async () => {
    await openFlow("message");
    await mode(fake, "held");
    await deliverPhase(fake, practiceOutput(sessionId(fake), 10, 5000));
    await click("Continue");
    await mode(fake, "autonomous");
    await deliverPhase(fake, practiceOutput(sessionId(fake), 10, 5000));
    await click("Continue");
    await click("Skip");
    expect(saved(fake)).toEqual(["email", "list", "speed-result"]);
    expect(screen.getByText("120 WPM")).toBeTruthy();
    expect(screen.getByText("20 words spoken")).toBeTruthy();
    await click("Continue");
    expect(screen.getByText("20 seconds")).toBeTruthy();
    expect(screen.getByRole("region", { name: "Corvane setup" }).dataset.tone).toBe("dark");
  });

  it("says so when the next step cannot be stored, and stores it at the next Continue", async () => {
    fake.answer("save_onboarding", () => Promise.reject("database_unavailable"));
    await openFlow("list");
    await mode(fake, "held");
    await deliverPhase(fake, practiceOutput(sessionId(fake)));
    await click("Continue");
    expect(alertText()).toBe("Corvane could not save your practice. Try again.");
    expect(heading()).toBe("Make a list quietly");
    fake.answer("save_onboarding", () => null);
    await click("Continue");
    expect(heading()).toBe("Your voice moves quickly");
  });

  it("cancels a running dictation before a skip, and stays when that fails", async () => {
    await openFlow("email");
    await deliverPhase(fake, { status: "recording", started_at_utc: "now" });
    fake.answer("cancel_dictation", () => Promise.reject("busy"));
    await click("Skip");
    expect(alertText()).toBe("Corvane could not cancel this recording.");
    expect(saved(fake)).toEqual([]);
    fake.answer("cancel_dictation", () => ({
      job_id: "job",
      revision: 1,
      phase: { status: "cancelled" },
    }));
    await click("Skip");
    const order = fake.calls
      .map((c) => c.command)
      .filter((c) => c === "cancel_dictation" || c === "save_onboarding");
    expect(order).toEqual(["cancel_dictation", "cancel_dictation", "save_onboarding"]);
    expect(heading()).toBe("Make a list quietly");
    expect(alertText()).toBeNull();
  });

  it("cancels a recording on Escape and shows the results of cancelled and failed dictations", async () => {
    await openFlow("message");
    await mode(fake, "held");
    await deliverPhase(fake, { status: "recording", started_at_utc: "now" });
    const escape = new KeyboardEvent("keydown", { key: "Escape", cancelable: true, bubbles: true });
    act(() => void document.body.dispatchEvent(escape));
    await settle();
    expect(escape.defaultPrevented).toBe(true);
    expect(callsOf(fake, "cancel_dictation")).toHaveLength(1);
    await deliverPhase(fake, { status: "cancelled" });
    expect(alertText()).toBe("Recording cancelled. Try again.");
    await mode(fake, "idle");
    await mode(fake, "held");
    await mode(fake, "idle");
    await deliverPhase(fake, {
      status: "error",
      code: "inference_failed",
      transcript: null,
      retryable: false,
    });
    expect(alertText()).toBe(
      "That practice dictation did not finish. Try again. Speech recognition stopped.",
    );
  });

  it("says why a practice dictation failed only once the keys are released", async () => {
    await openFlow("message");
    await mode(fake, "held");
    await deliverPhase(fake, {
      status: "error",
      code: "model_load",
      transcript: null,
      retryable: false,
    });
    expect(alertText()).toBeNull();
    await mode(fake, "idle");
    expect(alertText()).toBe(
      "That practice dictation did not finish. Try again. The speech model is not ready yet. Wait until its setup has finished.",
    );
  });

  it("leaves a dictation begun before the practice to itself", async () => {
    fake.answer("get_settings", () => ({ ...storedSettings }));
    await openFlow("shortcut", false);
    act(() => fake.deliver("shortcut://action", "start"));
    await settle();
    act(() => fake.deliver("shortcut://action", "stop"));
    await settle();
    expect(heading()).toBe("Write a quick Parley message");
    await deliverPhase(fake, {
      status: "error",
      code: "insertion_failed",
      transcript: "hi",
      retryable: true,
    });
    await deliverPhase(fake, { status: "cancelled" });
    expect(alertText()).toBeNull();
  });

  it("keeps the session renewed, and on a failed renewal offers a new session that replaces it", async () => {
    vi.useFakeTimers();
    await openFlow("message");
    const first = sessionId(fake);
    await act(() => vi.advanceTimersByTimeAsync(PRACTICE_RENEW_MS));
    await settle();
    expect(callsOf(fake, "renew_practice_session").at(-1)?.args).toEqual({ sessionId: first });
    fake.answer("renew_practice_session", () => Promise.reject("busy"));
    await act(() => vi.advanceTimersByTimeAsync(PRACTICE_RENEW_MS));
    await settle();
    expect(screen.getByText("Practice connection expired. Try again.")).toBeTruthy();
    expect(callsOf(fake, "close_practice_session").at(-1)?.args).toEqual({ sessionId: first });
    // The expired session's output counts for nothing.
    await mode(fake, "held");
    await deliverPhase(fake, practiceOutput(first));
    expect(saved(fake)).toEqual([]);
    fake.answer("renew_practice_session", () => null);
    await click("Try again");
    const second = sessionId(fake);
    expect(second).not.toBe(first);
    expect(screen.queryByText("Practice connection expired. Try again.")).toBeNull();
    await mode(fake, "held");
    await deliverPhase(fake, practiceOutput(second));
    await click("Continue");
    expect(heading()).toBe("Write an email hands-free");
  });

  it("closes the session when the practice steps are left", async () => {
    await openFlow("list");
    const session = sessionId(fake);
    await click("Back");
    expect(heading()).toBe("Write an email hands-free");
    expect(callsOf(fake, "close_practice_session").map((c) => c.args.sessionId)).not.toContain(
      session,
    );
    await click("Back");
    await click("Back");
    expect(heading()).toBe("Test the keyboard shortcut");
    expect(callsOf(fake, "close_practice_session").at(-1)?.args).toEqual({ sessionId: session });
  });

  it.each([
    [
      '<p>Hi <strong>all</strong></p><script>go()</script><a href="https://example.com">notes</a>',
      '<div class="practice-output rich"><p>Hi <strong>all</strong></p>go()<a href="https://example.com/" rel="noreferrer">notes</a></div>',
    ],
    [
      '<a href="javascript:go()">x</a>',
      '<div class="practice-output plain">Line one\nLine two</div>',
    ],
  ])(
    "shows the rich output %s sanitised, or the plain text when it is refused",
    async (html, shown) => {
      await openFlow("email");
      await mode(fake, "autonomous");
      const output = practiceOutput(sessionId(fake));
      output.output.plain_text = "Line one\nLine two";
      output.output.rich_text_html = html;
      await deliverPhase(fake, output);
      expect(screen.getByRole("textbox", { name: "Quillmail email body" }).innerHTML).toBe(shown);
    },
  );
});
