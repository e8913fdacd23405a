import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { err, ok, type Result } from "../src/bindings/result";
import type {
  AppSettings,
  ErrorCode,
  ModelStatus,
  PermissionSnapshot,
  PermissionState,
} from "../src/bindings/types";
import { HubClient } from "../src/clients/hub";
import { PERMISSION_POLL_MS, PermissionPoller } from "../src/views/settings/permissionPoller";
import { SettingsDialog } from "../src/views/settings/SettingsDialog";
import { captureStep, shortcutLabel } from "../src/views/settings/shortcutText";
import type { FakeTransport } from "./fakeTransport";
import { grantedPermissions, hubCore, settle, storedSettings } from "./hubFixture";

type Pane = "general" | "privacy";

async function openDialog(pane: Pane = "general") {
  let closed = 0;
  // Strict mode mounts the dialog twice, as the page does.
  const view = render(
    <StrictMode>
      <SettingsDialog
        client={new HubClient()}
        pane={pane}
        onPaneChange={() => undefined}
        onClose={() => (closed += 1)}
      />
    </StrictMode>,
  );
  await settle();
  return { ...view, closedCount: () => closed };
}

const patches = (fake: FakeTransport) =>
  fake.calls.filter((c) => c.command === "update_settings").map((c) => c.args.patch);
const sw = (name: string) => screen.getByRole("switch", { name });
const reads = (fake: FakeTransport) =>
  fake.calls.filter((c) => c.command === "get_settings").length;
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;

// A scripted update_settings: each call waits until the test settles it.
function heldWrites(fake: FakeTransport) {
  const held: {
    resolve: (v: AppSettings) => void;
    reject: (code: string) => void;
    patch: object;
  }[] = [];
  fake.answer(
    "update_settings",
    ({ patch }) =>
      new Promise((resolve, reject) => held.push({ resolve, reject, patch: patch as object })),
  );
  return held;
}

describe("the settings dialog", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = hubCore();
  });

  it("shows the General rows once loaded, in order, with the version", async () => {
    await openDialog();
    const dialog = screen.getByRole("dialog", { name: "Corvane Settings" });
    expect(within(dialog).getByText("Version 0.2.11")).toBeTruthy();
    const rows = [...dialog.querySelectorAll(".settings-row-label")].map((e) => e.textContent);
    expect(rows).toEqual([
      "Shortcut",
      "Shortcut behavior",
      "Microphone",
      "Dictation language",
      "Speech model",
      "Learn from your corrections",
      "Notetaker language",
      "Appearance",
      "Open at login",
      "App sounds",
    ]);
    expect(screen.getByText("Ready for offline dictation.")).toBeTruthy();
    const microphones = screen.getByRole("combobox", { name: "Microphone" });
    expect([...microphones.querySelectorAll("option")].map((o) => o.textContent)).toEqual([
      "System default",
      "USB Microphone — Default",
      "Built-in Audio",
    ]);
  });

  it("keeps the placeholders and says so when a first read fails", async () => {
    fake.answer("get_function_key_tap_status", () => Promise.reject(new Error("bridge gone")));
    await openDialog();
    expect(alertText()).toBe("Could not load local settings.");
    expect(screen.getByRole("group", { name: "Loading settings" })).toBeTruthy();
  });

  it("shows no error when an older write fails after a newer one succeeded, and keeps the newer answer", async () => {
    const held = heldWrites(fake);
    await openDialog();
    const opened = reads(fake);
    fireEvent.click(sw("App sounds"));
    fireEvent.click(sw("Open at login"));
    await settle();
    // Both changes show at once.
    expect(sw("App sounds").getAttribute("aria-checked")).toBe("false");
    expect(sw("Open at login").getAttribute("aria-checked")).toBe("true");
    held[0].reject("database_unavailable");
    await settle();
    held[1].resolve({ ...storedSettings, interaction_sounds: false, launch_at_login: true });
    await settle();
    expect(alertText()).toBeNull();
    expect(sw("Open at login").getAttribute("aria-checked")).toBe("true");
    expect(reads(fake)).toBe(opened);
  });

  it.each([
    ["App sounds", "Could not save that setting."],
    [
      "Open at login",
      "Could not change Open at login. Corvane could not write its autostart entry in ~/.config/autostart.",
    ],
  ])("reloads what is stored when the %s write fails, with its error", async (name, text) => {
    fake.answer("update_settings", () => Promise.reject("database_unavailable"));
    await openDialog();
    const before = sw(name).getAttribute("aria-checked");
    fireEvent.click(sw(name));
    await settle();
    expect(alertText()).toBe(text);
    expect(sw(name).getAttribute("aria-checked")).toBe(before);
    // The next change clears the error.
    fake.answer("update_settings", ({ patch }) => ({ ...storedSettings, ...(patch as object) }));
    fireEvent.click(sw("Learn from your corrections"));
    expect(alertText()).toBeNull();
  });

  it("falls back to the last stored settings when the reload fails too", async () => {
    await openDialog();
    fireEvent.click(sw("App sounds"));
    await settle();
    fake.answer("update_settings", () => Promise.reject("database_unavailable"));
    fake.answer("get_settings", () => Promise.reject("database_unavailable"));
    fireEvent.click(sw("App sounds"));
    await settle();
    // The first write's answer is what is known to be stored: sounds off.
    expect(sw("App sounds").getAttribute("aria-checked")).toBe("false");
    expect(alertText()).toBe("Could not save that setting.");
  });

  it("writes retain_audio false with keep_history off, and keeps it off when saving is switched on again", async () => {
    await openDialog("privacy");
    expect(sw("Save audio recordings").getAttribute("aria-checked")).toBe("true");
    fireEvent.click(sw("Save dictations"));
    await settle();
    expect(sw("Save audio recordings").hasAttribute("disabled")).toBe(true);
    expect(screen.getByText("Turn on Save dictations first.")).toBeTruthy();
    fireEvent.click(sw("Save dictations"));
    await settle();
    expect(patches(fake)).toEqual([
      { keep_history: false, retain_audio: false },
      { keep_history: true, retain_audio: false },
    ]);
    expect(sw("Save audio recordings").getAttribute("aria-checked")).toBe("false");
  });

  it("writes null for System default and the id for a device, and the language with its saved list", async () => {
    fake.answer("get_settings", () => ({ ...storedSettings, input_device_id: "pci" }));
    await openDialog();
    fireEvent.change(screen.getByRole("combobox", { name: "Microphone" }), {
      target: { value: "__system_default__" },
    });
    fireEvent.change(screen.getByRole("combobox", { name: "Microphone" }), {
      target: { value: "usb" },
    });
    fireEvent.change(screen.getByRole("combobox", { name: "Notetaker language" }), {
      target: { value: "fr-FR" },
    });
    await settle();
    expect(patches(fake)).toEqual([
      { input_device_id: null },
      { input_device_id: "usb" },
      { language: { kind: "specific", language: "fr-FR" }, saved_languages: ["fr-FR"] },
    ]);
  });

  it("offers retries for microphones, languages and the speech model", async () => {
    fake.answer("list_audio_input_devices", () => Promise.reject("no_microphone"));
    fake.answer("get_supported_languages", () => []);
    fake.answer("get_model_status", () => Promise.reject("model_load"));
    await openDialog();
    expect(screen.getByText("Could not load microphones.")).toBeTruthy();
    expect(screen.getByText("Meeting languages are unavailable on this computer.")).toBeTruthy();
    expect(
      screen.getByText("Speech model needs attention. The speech model could not start."),
    ).toBeTruthy();
    hubCore();
    fireEvent.click(screen.getByRole("button", { name: "Retry microphones" }));
    fireEvent.click(screen.getByRole("button", { name: "Retry language check" }));
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(screen.getByRole("combobox", { name: "Microphone" })).toBeTruthy();
    expect(screen.getByRole("combobox", { name: "Notetaker language" })).toBeTruthy();
    expect(screen.getByText("Ready for offline dictation.")).toBeTruthy();
  });

  // The speech model's row says why it needs attention: the code the status call failed with, or
  // the download's recorded error when the status answers that a repair is needed.
  it.each<[() => Promise<ModelStatus> | ModelStatus, ErrorCode | null, string]>([
    [
      () => Promise.reject("disk_full"),
      null,
      "There is not enough disk space for the speech model.",
    ],
    [
      () => Promise.reject("model_integrity"),
      null,
      "The downloaded speech model could not be verified.",
    ],
    [() => "repair_needed", "model_download", "The speech model could not be downloaded."],
    [() => "repair_needed", null, "The speech model could not start."],
  ])("names the speech model's problem (%#)", async (status, recorded, reason) => {
    fake.answer("get_model_status", status);
    fake.answer("get_model_download_snapshot", () => ({
      phase: "failed",
      downloaded_bytes: 0,
      total_bytes: 0,
      error: recorded,
    }));
    await openDialog();
    expect(screen.getByText(`Speech model needs attention. ${reason}`)).toBeTruthy();
  });

  it("shows Try again at work, and says when it failed again", async () => {
    fake.answer("get_model_status", () => Promise.reject("model_download"));
    await openDialog();
    let fail: (code: string) => void = () => undefined;
    fake.answer("get_model_status", () => new Promise((_, reject) => (fail = reject)));
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(screen.getByText("Trying again…")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Try again" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
    fail("disk_full");
    await settle();
    expect(
      screen.getByText(
        "Speech model needs attention. There is not enough disk space for the speech model. Still not ready after trying again.",
      ),
    ).toBeTruthy();
    expect((screen.getByRole("button", { name: "Try again" }) as HTMLButtonElement).disabled).toBe(
      false,
    );
  });

  it("asks before deleting the history; Cancel keeps it, confirming deletes and says so", async () => {
    await openDialog("privacy");
    fireEvent.click(screen.getByRole("button", { name: "Delete saved history" }));
    const question = screen.getByRole("dialog", { name: "Delete saved history?" });
    expect(document.activeElement?.textContent).toBe("Cancel");
    fireEvent.click(within(question).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog", { name: "Delete saved history?" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Delete saved history" }));
    fireEvent.click(
      within(screen.getByRole("dialog", { name: "Delete saved history?" })).getByRole("button", {
        name: "Delete saved history",
      }),
    );
    await settle();
    expect(fake.calls.filter((c) => c.command === "delete_all_dictations")).toHaveLength(1);
    expect(screen.queryByRole("dialog", { name: "Delete saved history?" })).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("History deleted");

    fake.answer("delete_all_dictations", () => Promise.reject("database_unavailable"));
    fireEvent.click(screen.getByRole("button", { name: "Delete saved history" }));
    fireEvent.click(
      within(screen.getByRole("dialog", { name: "Delete saved history?" })).getByRole("button", {
        name: "Delete saved history",
      }),
    );
    await settle();
    expect(alertText()).toBe("Could not delete local history.");
  });

  it("closes on Escape and on a click outside", async () => {
    const view = await openDialog();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.mouseDown(document.querySelector(".modal-scrim")!);
    expect(view.closedCount()).toBe(2);
  });

  it("ignores the answer of a write that completes after the dialog closed", async () => {
    const held = heldWrites(fake);
    const view = await openDialog();
    const opened = reads(fake);
    fireEvent.click(sw("App sounds"));
    await settle();
    view.unmount();
    held[0].reject("database_unavailable");
    await settle();
    expect(reads(fake)).toBe(opened);
  });
});

describe("shortcut capture", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = hubCore();
  });
  const press = (init: KeyboardEventInit) => fireEvent.keyDown(window, init);
  const captureFlags = () =>
    fake.calls.filter((c) => c.command === "set_shortcut_capture_active").map((c) => c.args.active);

  it.each([
    [{ key: "K", code: "KeyK", metaKey: true, shiftKey: true }, "Command+Shift+K"],
    [{ key: "œ", code: "KeyQ", altKey: true }, "Option+Q"],
    [{ key: "!", code: "Digit1", shiftKey: true }, "Shift+1"],
    [{ key: " ", code: "Space", altKey: true }, "Option+Space"],
    [{ key: "F5", code: "F5", ctrlKey: true, altKey: true }, "Control+Option+F5"],
    [{ key: "ArrowUp", code: "ArrowUp", ctrlKey: true }, "Control+Up"],
    [{ key: "/", code: "Slash", ctrlKey: true }, "Control+/"],
  ])("reads the physical key of %j as %s", (init, text) => {
    expect(
      captureStep({ metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...init }),
    ).toEqual({
      kind: "shortcut",
      text,
    });
  });

  it.each([
    [{ key: "Shift", code: "ShiftLeft", shiftKey: true }],
    [{ key: "AltGraph", code: "AltRight" }],
    [{ key: "k", code: "KeyK" }],
    [{ key: "q", code: "KeyQ" }], // AltGr alone is not a modifier of a shortcut
    [{ key: "Unidentified", code: "IntlBackslash", ctrlKey: true }],
    [{ key: "1", code: "Numpad1", ctrlKey: true }],
  ])("ignores %j", (init) => {
    expect(
      captureStep({ metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...init }),
    ).toEqual({
      kind: "ignore",
    });
  });

  it.each([
    ["Option+Space", "Alt+Space"],
    ["Command+Shift+K", "Super+Shift+K"],
    ["Command+Control+Option+Shift+F5", "Super+Ctrl+Alt+Shift+F5"],
    ["Control+/", "Ctrl+/"],
    ["Shift+1", "Shift+1"],
    ["Fn", "Fn"],
  ])("shows the stored shortcut %s as %s", (stored, shown) => {
    expect(shortcutLabel(stored)).toBe(shown);
  });

  it("switches capture on once subscribed, ignores modifiers and bare keys, and writes the first shortcut", async () => {
    await openDialog();
    fireEvent.click(screen.getByRole("button", { name: "Change shortcut" }));
    await settle();
    expect(screen.getByRole("button", { name: "Change shortcut" }).textContent).toBe("Press keys…");
    expect(fake.listened).toContain("shortcut://capture");
    expect(captureFlags()).toEqual([true]);
    press({ key: "Shift", code: "ShiftLeft", shiftKey: true });
    press({ key: "k", code: "KeyK" });
    expect(patches(fake)).toEqual([]);
    const chosen = fireEvent.keyDown(window, {
      key: "K",
      code: "KeyK",
      metaKey: true,
      shiftKey: true,
    });
    expect(chosen).toBe(false); // its default action was prevented
    await settle();
    expect(patches(fake)).toEqual([{ shortcut: "Command+Shift+K" }]);
    expect(captureFlags()).toEqual([true, false]);
    expect(fake.listenerCount("shortcut://capture")).toBe(0);
    expect(screen.getByText("Super+Shift+K")).toBeTruthy();
  });

  it("ends without change on Escape, leaving the dialog open", async () => {
    const view = await openDialog();
    const change = screen.getByRole("button", { name: "Change shortcut" });
    fireEvent.click(change);
    await settle();
    // Pressed where the focus is, inside the dialog: capture takes it before the dialog would.
    fireEvent.keyDown(change, { key: "Escape", code: "Escape" });
    await settle();
    expect(patches(fake)).toEqual([]);
    expect(captureFlags()).toEqual([true, false]);
    expect(view.closedCount()).toBe(0);
  });

  it("says why a permission request opened nothing", async () => {
    fake.answer("get_permission_snapshot", () => ({
      ...grantedPermissions,
      accessibility: "denied",
    }));
    fake.answer("get_function_key_tap_status", () => ({ installed: false, taken_shortcut: null }));
    fake.answer("request_system_permission", () => Promise.reject("system_settings_unavailable"));
    await openDialog();
    fireEvent.click(screen.getByRole("button", { name: "Change shortcut" }));
    await settle();
    act(() => fake.deliver("shortcut://capture", "Fn"));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Allow accessibility support" }));
    await settle();
    expect(alertText()).toBe(
      "This desktop has no accessibility setting Corvane can turn on. Turn on assistive technologies in your desktop's settings, then return to Corvane.",
    );
    fake.answer("request_system_permission", () => Promise.reject("accessibility_denied"));
    fireEvent.click(screen.getByRole("button", { name: "Allow accessibility support" }));
    await settle();
    expect(alertText()).toBe(
      "Corvane could not turn on this desktop's accessibility setting. Turn it on in your desktop's settings, then return to Corvane.",
    );
  });

  it("takes Fn from the core, hides the behaviour row, and leads through the Fn readiness", async () => {
    let permissions: PermissionSnapshot = { ...grantedPermissions, accessibility: "denied" };
    fake.answer("get_permission_snapshot", () => permissions);
    fake.answer("get_function_key_tap_status", () => ({ installed: false, taken_shortcut: null }));
    await openDialog();
    fireEvent.click(screen.getByRole("button", { name: "Change shortcut" }));
    await settle();
    act(() => fake.deliver("shortcut://capture", "Fn"));
    await settle();
    expect(patches(fake)).toEqual([{ shortcut: "Fn" }]);
    expect(screen.queryByText("Shortcut behavior")).toBeNull();
    expect(screen.getByText("Finish enabling the Fn shortcut")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Allow accessibility support" }));
    await settle();
    expect(
      fake.calls.filter((c) => c.command === "request_system_permission").map((c) => c.args),
    ).toEqual([{ kind: "accessibility" }]);
    permissions = { ...grantedPermissions, input_monitoring: "denied" };
    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(screen.getByRole("button", { name: "Allow keyboard access" })).toBeTruthy();
    permissions = { ...grantedPermissions };
    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    fake.answer("restart_app", () => Promise.reject(new Error("bridge gone")));
    fireEvent.click(screen.getByRole("button", { name: "Restart Corvane" }));
    await settle();
    expect(alertText()).toBe("Could not restart Corvane.");
  });

  it.each([
    ["shortcut_conflict", "That shortcut is already in use."],
    ["database_unavailable", "Could not change the shortcut."],
  ])("names a %s failure of the new shortcut and shows the stored one", async (code, text) => {
    fake.answer("update_settings", () => Promise.reject(code));
    await openDialog();
    fireEvent.click(screen.getByRole("button", { name: "Change shortcut" }));
    await settle();
    press({ key: "j", code: "KeyJ", ctrlKey: true });
    await settle();
    expect(alertText()).toBe(text);
    expect(screen.getByText("Alt+Space")).toBeTruthy();
  });

  it("switches capture off when the dialog closes, and drops a subscription that answers late", async () => {
    let subscribed: () => void = () => undefined;
    const listen = fake.listen.bind(fake);
    fake.listen = (event, handler) =>
      event === "shortcut://capture"
        ? new Promise((resolve) => (subscribed = () => resolve(listen(event, handler))))
        : listen(event, handler);
    const view = await openDialog();
    fireEvent.click(screen.getByRole("button", { name: "Change shortcut" }));
    view.unmount();
    subscribed();
    await settle();
    expect(captureFlags()).toEqual([false]);
    expect(fake.listenerCount("shortcut://capture")).toBe(0);
  });
});

describe("the permission poller", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shares a read under way, reads again every 2000 ms until the microphone is granted, and stops when closed", async () => {
    let microphone: PermissionState = "denied";
    const read = vi.fn(async () => ok({ ...grantedPermissions, microphone }));
    const seen: string[] = [];
    const poller = new PermissionPoller(read, (s) => seen.push(s.microphone));
    const [a, b] = [poller.request(), poller.request()];
    expect(await a).toEqual(await b);
    expect(read).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1999);
    expect(read).toHaveBeenCalledTimes(1);
    microphone = "granted";
    await vi.advanceTimersByTimeAsync(1);
    expect(read).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(10000);
    expect(read).toHaveBeenCalledTimes(2);
    expect(seen).toEqual(["denied", "granted"]);
    poller.close();
    await expect(poller.request()).resolves.toEqual(err("closed"));
  });

  it("reads again after a failed read, as after any other, and not once closed", async () => {
    let fails = true;
    const read = vi.fn(async () =>
      fails ? err("bridge busy") : ok({ ...grantedPermissions, microphone: "denied" as const }),
    );
    const seen: string[] = [];
    const poller = new PermissionPoller(read, (s) => seen.push(s.microphone));
    await expect(poller.request()).resolves.toEqual(err("bridge busy"));
    await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS);
    expect(read).toHaveBeenCalledTimes(2);
    fails = false;
    await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS);
    expect(read).toHaveBeenCalledTimes(3);
    expect(seen).toEqual(["denied"]);
    fails = true;
    await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS);
    expect(read).toHaveBeenCalledTimes(4);
    poller.close();
    await vi.advanceTimersByTimeAsync(5 * PERMISSION_POLL_MS);
    expect(read).toHaveBeenCalledTimes(4);
  });

  it("holds a timed read while the page is hidden and reads once it is shown again", async () => {
    let visibility: DocumentVisibilityState = "visible";
    const shown = vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    const show = (state: DocumentVisibilityState) => {
      visibility = state;
      document.dispatchEvent(new Event("visibilitychange"));
    };
    try {
      const read = vi.fn(async () => ok({ ...grantedPermissions, microphone: "denied" as const }));
      const poller = new PermissionPoller(read, () => undefined);
      await poller.request();
      show("hidden");
      await vi.advanceTimersByTimeAsync(10 * PERMISSION_POLL_MS);
      expect(read).toHaveBeenCalledTimes(1);
      show("visible");
      await vi.advanceTimersByTimeAsync(0);
      expect(read).toHaveBeenCalledTimes(2);
      await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS);
      expect(read).toHaveBeenCalledTimes(3);
      // Closed while hidden: being shown again reads nothing.
      show("hidden");
      await vi.advanceTimersByTimeAsync(PERMISSION_POLL_MS);
      poller.close();
      show("visible");
      await vi.advanceTimersByTimeAsync(5 * PERMISSION_POLL_MS);
      expect(read).toHaveBeenCalledTimes(3);
    } finally {
      shown.mockRestore();
    }
  });

  it("reads at once on a request, cancelling the timed read, and hands nothing on after closing", async () => {
    let answer: (s: PermissionSnapshot) => void = () => undefined;
    const read = vi.fn(
      () =>
        new Promise<Result<PermissionSnapshot, never>>(
          (resolve) => (answer = (snapshot) => resolve(ok(snapshot))),
        ),
    );
    const seen: string[] = [];
    const poller = new PermissionPoller(read, (s) => seen.push(s.microphone));
    const first = poller.request();
    answer({ ...grantedPermissions, microphone: "denied" });
    await first;
    void poller.request();
    expect(read).toHaveBeenCalledTimes(2);
    poller.close();
    answer({ ...grantedPermissions, microphone: "denied" });
    await vi.advanceTimersByTimeAsync(5000);
    expect(read).toHaveBeenCalledTimes(2);
    expect(seen).toEqual(["denied"]);
  });
});
