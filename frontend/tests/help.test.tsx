import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type {
  AppSettings,
  AppSettingsPatch,
  ErrorCode,
  PermissionRequestOutcome,
  PermissionSnapshot,
  PermissionState,
} from "../src/bindings/types";
import { HubClient } from "../src/clients/hub";
import { HelpView } from "../src/views/help/HelpView";
import type { FakeTransport } from "./fakeTransport";
import { hubCore, settle, storedSettings } from "./hubFixture";

const permissions = (
  microphone: PermissionState,
  accessibility: PermissionState,
): PermissionSnapshot => ({ microphone, accessibility, input_monitoring: "granted" });

describe("the help view", () => {
  let fake: FakeTransport;
  let reopened = 0;
  beforeEach(() => {
    fake = hubCore();
    reopened = 0;
  });
  const show = async (client = new HubClient()) => {
    const view = render(
      <HelpView
        client={client}
        navigate={() => undefined}
        reopenOnboarding={() => (reopened += 1)}
      />,
    );
    await settle();
    return view;
  };
  const line = () => screen.getByText(/^Microphone: /).textContent;
  const status = () => screen.getByRole("status").textContent;

  it("shows the five panels in order, the states as stored, and the version", async () => {
    fake.answer("get_permission_snapshot", () => permissions("granted", "denied"));
    await show();
    expect(screen.getByRole("region", { name: "Corvane Help" })).toBeTruthy();
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual([
      "Use Alt+Space",
      "Let Corvane hear and type",
      "Run the setup again",
      "Your words stay on this computer",
      "Corvane 0.2.11",
    ]);
    expect(line()).toBe("Microphone: granted · Accessibility support: denied");
  });

  it.each<[string, AppSettingsPatch, string, string]>([
    [
      "a recorded combination held",
      { shortcut: "Control+Shift+J", shortcut_mode: "hold" },
      "Use Ctrl+Shift+J",
      "Hold the shortcut, speak naturally, then release. Press Escape to cancel a recording.",
    ],
    [
      "a combination pressed to start and stop",
      { shortcut: "Command+K", shortcut_mode: "toggle" },
      "Use Super+K",
      "Press the shortcut, speak naturally, then press it again. Press Escape to cancel a recording.",
    ],
    [
      "the function key, which this desktop never delivers",
      { shortcut: "Fn", shortcut_mode: "hold" },
      "Choose a shortcut",
      "Dictation has no keyboard shortcut yet. Record a key combination in Settings.",
    ],
  ])("names the stored shortcut: %s", async (_, stored, heading, text) => {
    fake.answer("get_settings", () => ({ ...storedSettings, ...stored }));
    await show();
    const panel = screen.getByRole("heading", { level: 2, name: heading }).closest("article")!;
    expect(panel.querySelector("p")?.textContent).toBe(text);
  });

  it("follows a shortcut changed elsewhere on the page at once", async () => {
    const client = new HubClient();
    await show(client);
    expect(screen.getByRole("heading", { level: 2, name: "Use Alt+Space" })).toBeTruthy();
    await act(async () => {
      await client.updateSettings({ shortcut: "Control+Alt+D" });
    });
    expect(screen.getByRole("heading", { level: 2, name: "Use Ctrl+Alt+D" })).toBeTruthy();
    // A read asked before that write and answered after it holds the older record: not shown.
    let answerRead: (v: AppSettings) => void = () => undefined;
    fake.answer("get_settings", () => new Promise((resolve) => (answerRead = resolve)));
    const read = client.getSettings();
    await act(async () => {
      await client.updateSettings({ shortcut: "Control+Alt+E" });
      answerRead({ ...storedSettings, shortcut: "Control+Alt+D" });
      await read;
    });
    expect(screen.getByRole("heading", { level: 2, name: "Use Ctrl+Alt+E" })).toBeTruthy();
  });

  it("shows a fresh snapshot and says so after a request; a failed request leaves the states", async () => {
    let answer = permissions("denied", "denied");
    fake.answer("get_permission_snapshot", () => answer);
    fake.answer("request_system_permission", () => "settings_opened");
    await show();
    answer = permissions("granted", "denied");
    fireEvent.click(screen.getByRole("button", { name: "Microphone settings" }));
    await settle();
    expect(line()).toBe("Microphone: granted · Accessibility support: denied");
    expect(status()).toBe("microphone settings opened");
    expect(
      fake.calls.filter((c) => c.command === "request_system_permission").map((c) => c.args),
    ).toEqual([{ kind: "microphone" }]);

    fake.answer("request_system_permission", () => Promise.reject("busy"));
    answer = permissions("granted", "granted");
    fireEvent.click(screen.getByRole("button", { name: "Accessibility support settings" }));
    await settle();
    expect(line()).toBe("Microphone: granted · Accessibility support: denied");
    expect(status()).toBe("Could not open accessibility support settings");
  });

  it("says what a request did: a setting switched on is no settings window", async () => {
    fake.answer("get_permission_snapshot", () => permissions("denied", "denied"));
    await show();
    const cases: { button: string; outcome: PermissionRequestOutcome; says: string }[] = [
      {
        button: "Accessibility support settings",
        outcome: "setting_turned_on",
        says: "accessibility support turned on in this desktop's settings; no window opens",
      },
      {
        button: "Accessibility support settings",
        outcome: "already_granted",
        says: "accessibility support is already allowed",
      },
      { button: "Microphone settings", outcome: "prompted", says: "microphone requested" },
      {
        button: "Microphone settings",
        outcome: "settings_opened",
        says: "microphone settings opened",
      },
    ];
    for (const { button, outcome, says } of cases) {
      fake.answer("request_system_permission", () => outcome);
      fireEvent.click(screen.getByRole("button", { name: button }));
      await settle();
      expect({ outcome, status: status() }).toEqual({ outcome, status: says });
    }
  });

  it("says why a request opened nothing", async () => {
    fake.answer("get_permission_snapshot", () => permissions("denied", "denied"));
    await show();
    const cases: { button: string; code: ErrorCode; says: string }[] = [
      {
        button: "Microphone settings",
        code: "system_settings_unavailable",
        says: "This desktop has no sound settings Corvane can open. Connect a microphone and check that it is not muted, then return to Corvane.",
      },
      {
        button: "Accessibility support settings",
        code: "system_settings_unavailable",
        says: "This desktop has no accessibility setting Corvane can turn on. Turn on assistive technologies in your desktop's settings, then return to Corvane.",
      },
      {
        button: "Microphone settings",
        code: "microphone_denied",
        says: "Corvane could not open this desktop's sound settings. Open them yourself, then return to Corvane.",
      },
      {
        button: "Accessibility support settings",
        code: "accessibility_denied",
        says: "Corvane could not turn on this desktop's accessibility setting. Turn it on in your desktop's settings, then return to Corvane.",
      },
      // A code of another kind is no reason of this one.
      {
        button: "Accessibility support settings",
        code: "microphone_denied",
        says: "Could not open accessibility support settings",
      },
    ];
    for (const { button, code, says } of cases) {
      fake.answer("request_system_permission", () => Promise.reject(code));
      fireEvent.click(screen.getByRole("button", { name: button }));
      await settle();
      expect({ button, code, status: status() }).toEqual({ button, code, status: says });
    }
  });

  it("keeps showing checking when the read fails", async () => {
    fake.answer("get_permission_snapshot", () => Promise.reject(new Error("bridge gone")));
    await show();
    expect(line()).toBe("Microphone: checking · Accessibility support: checking");
  });

  it("reopens onboarding through the hub", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Reopen onboarding" }));
    expect(reopened).toBe(1);
  });
});
