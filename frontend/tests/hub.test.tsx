import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSidebarStore, SIDEBAR_KEY } from "../src/views/hub/sidebar";
import type { FakeTransport } from "./fakeTransport";
import type { OnboardingProgress } from "../src/bindings/types";
import { hubCore, renderHub, settle, storedSettings } from "./hubFixture";

const current = () =>
  [
    ...within(screen.getByRole("navigation", { name: "Primary Corvane sections" })).getAllByRole(
      "button",
    ),
    ...within(screen.getByRole("navigation", { name: "Corvane utilities" })).getAllByRole("button"),
  ]
    .filter((b) => b.getAttribute("aria-current") === "page")
    .map((b) => b.textContent);
const heading = () => screen.getByRole("heading", { level: 1 }).textContent;

describe("the hub's start", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = hubCore();
    localStorage.clear();
  });

  it("shows only the loading page while the onboarding record is read", async () => {
    fake.answer("get_onboarding", () => new Promise(() => undefined));
    await renderHub();
    expect(screen.getByLabelText("Loading Corvane")).toBeTruthy();
    expect(screen.queryByRole("navigation")).toBeNull();
  });

  it.each<[string, () => Promise<OnboardingProgress> | OnboardingProgress]>([
    ["an unreadable record", () => Promise.reject("database_unavailable")],
    [
      "a completed record",
      () => ({ schema_version: 2, current_step: "complete", completed: true }),
    ],
  ])("shows the hub on the dictation section for %s", async (_, answer) => {
    fake.answer("get_onboarding", answer);
    await renderHub();
    expect(screen.getByRole("navigation", { name: "Primary Corvane sections" })).toBeTruthy();
    expect(current()).toEqual(["Dictation"]);
    expect(heading()).toBe("Dictation");
  });

  it("shows onboarding and no section or sidebar while onboarding is not completed", async () => {
    fake.answer("get_onboarding", () => ({
      schema_version: 2,
      current_step: "welcome",
      completed: false,
    }));
    await renderHub();
    expect(screen.getByRole("region", { name: "Corvane setup" })).toBeTruthy();
    expect(screen.queryByRole("navigation")).toBeNull();
  });

  it("reopens onboarding from help at the microphone step and saves that, ignoring a failed save", async () => {
    fake.answer("save_onboarding", () => Promise.reject("database_unavailable"));
    await renderHub();
    fireEvent.click(screen.getByRole("button", { name: "Help" }));
    fireEvent.click(screen.getByRole("button", { name: "Reopen onboarding" }));
    await settle();
    expect(screen.getByRole("region", { name: "Corvane setup" })).toBeTruthy();
    expect(fake.calls.filter((c) => c.command === "save_onboarding").map((c) => c.args)).toEqual([
      { progress: { schema_version: 2, current_step: "microphone", completed: false } },
    ]);
  });
});

describe("navigation", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = hubCore();
    localStorage.clear();
  });

  it("lists the sections and utilities in order and shows each section when chosen", async () => {
    await renderHub();
    const primary = screen.getByRole("navigation", { name: "Primary Corvane sections" });
    const utilities = screen.getByRole("navigation", { name: "Corvane utilities" });
    expect(
      within(primary)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Dictation", "Notetaker", "Insights", "Dictionary", "Snippets"]);
    expect(
      within(utilities)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Settings", "Help"]);
    for (const label of ["Notetaker", "Insights", "Dictionary", "Snippets", "Help", "Dictation"]) {
      fireEvent.click(screen.getByRole("button", { name: label }));
      expect(heading()).toBe(label);
      expect(current()).toEqual([label]);
    }
  });

  it("opens settings over the section and marks Settings; closing shows the section marked again", async () => {
    await renderHub();
    fireEvent.click(screen.getByRole("button", { name: "Insights" }));
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    await settle();
    expect(screen.getByRole("dialog", { name: "Corvane Settings" })).toBeTruthy();
    expect(current()).toEqual(["Settings"]);
    expect(screen.getByRole("region", { name: "Corvane Insights" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close Settings" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(current()).toEqual(["Insights"]);
  });

  it("opens General for every settings intent, keeps it open on a second, and leaves the section", async () => {
    await renderHub();
    fireEvent.click(screen.getByRole("button", { name: "Dictionary" }));
    act(() =>
      fake.deliver("navigation://intent", { destination: "settings", editor: "languages" }),
    );
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Corvane Settings" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Privacy" }));
    act(() => fake.deliver("navigation://intent", { destination: "settings", editor: null }));
    await settle();
    expect(
      within(screen.getByRole("dialog")).getByRole("heading", { level: 2, name: "General" }),
    ).toBeTruthy();
    expect(screen.getByRole("region", { name: "Corvane Dictionary" })).toBeTruthy();
  });

  // The application menu's "Settings…" sends the same intent while the onboarding is shown: the
  // dialog opens over the flow, which stays on its step when it closes.
  it("opens the settings over the onboarding and returns to its step", async () => {
    fake.answer("get_onboarding", () => ({
      schema_version: 2,
      current_step: "microphone",
      completed: false,
    }));
    await renderHub();
    expect(screen.getByRole("heading", { name: "Let Corvane hear you" })).toBeTruthy();
    act(() => fake.deliver("navigation://intent", { destination: "settings", editor: null }));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Corvane Settings" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Close Settings" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("heading", { name: "Let Corvane hear you" })).toBeTruthy();
  });

  it("moves the focus through both lists as one cycle with the arrow keys, Home and End", async () => {
    await renderHub();
    const button = (name: string) => screen.getByRole("button", { name });
    const cases: [string, string, string][] = [
      ["Dictation", "ArrowDown", "Notetaker"],
      ["Snippets", "ArrowDown", "Settings"],
      ["Help", "ArrowDown", "Dictation"],
      ["Dictation", "ArrowUp", "Help"],
      ["Settings", "ArrowUp", "Snippets"],
      ["Insights", "Home", "Dictation"],
      ["Insights", "End", "Help"],
    ];
    for (const [from, key, to] of cases) {
      button(from).focus();
      fireEvent.keyDown(button(from), { key });
      expect([from, key, document.activeElement?.textContent]).toEqual([from, key, to]);
    }
  });
});

describe("the sidebar", () => {
  beforeEach(() => {
    hubCore();
    localStorage.clear();
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["compact", true],
    ["Compact", false],
    ["expanded", false],
    [null, false],
  ])("starts compact for a stored %j: %s", (stored, compact) => {
    if (stored !== null) localStorage.setItem(SIDEBAR_KEY, stored);
    expect(createSidebarStore().get().compact).toBe(compact);
  });

  it("starts expanded and toggles without error when the storage refuses reads and writes", () => {
    const broken = () => {
      throw new Error("storage is off");
    };
    const store = createSidebarStore(broken as () => Storage);
    expect(store.get().compact).toBe(false);
    store.toggle(false);
    expect(store.get().compact).toBe(true);
  });

  it("toggles with the button and Ctrl+B, remembers the state, and names the toggle for what it does", async () => {
    await renderHub();
    const toggle = screen.getByRole("button", { name: "Collapse sidebar" });
    expect(toggle.getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(toggle);
    expect(localStorage.getItem(SIDEBAR_KEY)).toBe("compact");
    expect(toggle.getAttribute("aria-label")).toBe("Expand sidebar");
    expect(toggle.getAttribute("aria-pressed")).toBe("true");
    // Compact: icons only, the labels as names and tooltips, no badge.
    expect(screen.getByRole("button", { name: "Insights" }).getAttribute("title")).toBe("Insights");
    expect(screen.queryByText("Basic")).toBeNull();
    fireEvent.keyDown(window, { key: "b", code: "KeyB", ctrlKey: true });
    expect(localStorage.getItem(SIDEBAR_KEY)).toBe("expanded");
    expect(screen.getByText("Basic")).toBeTruthy();
    fireEvent.keyDown(window, { key: "b", code: "KeyB", metaKey: true });
    expect(localStorage.getItem(SIDEBAR_KEY)).toBe("compact");
  });

  it("becomes a sheet in a narrow window, which the toggle and a choice open and close", async () => {
    vi.stubGlobal("matchMedia", (query: string) => ({
      matches: query === "(max-width: 767px)",
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    }));
    await renderHub();
    const shell = () => document.querySelector(".hub-shell")!.getAttribute("data-sidebar");
    expect(shell()).toBe("sheet");
    fireEvent.click(screen.getByRole("button", { name: "Expand sidebar" }));
    expect(shell()).toBe("sheet-open");
    fireEvent.click(screen.getByRole("button", { name: "Insights" }));
    expect(shell()).toBe("sheet");
    fireEvent.keyDown(window, { key: "b", code: "KeyB", ctrlKey: true });
    expect(shell()).toBe("sheet-open");
    // The sheet never touches the remembered column state.
    expect(localStorage.getItem(SIDEBAR_KEY)).toBeNull();
  });

  // A web view first laid out narrow and then at its real size before the page listened: the
  // change event came too early, and the hub must still show its full sidebar.
  it("follows a window that widened before the page listened for the change", async () => {
    let reads = 0;
    vi.stubGlobal("matchMedia", () => ({
      get matches() {
        return reads++ === 0;
      },
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    }));
    await renderHub();
    expect(document.querySelector(".hub-shell")!.getAttribute("data-sidebar")).toBe("expanded");
    expect(screen.getByRole("button", { name: "Snippets" }).textContent).toBe("Snippets");
  });

  // The desktop's header bar is the window's title area; a second bar under it would only cost
  // height. The toggle sits in the sidebar, and nothing asks the shell to move the window.
  it("draws no title bar of its own beside the desktop's", async () => {
    const fake = hubCore();
    await renderHub();
    expect(screen.queryByRole("banner")).toBeNull();
    const sidebar = screen.getByRole("complementary");
    const toggle = within(sidebar).getByRole("button", { name: "Collapse sidebar" });
    fireEvent.mouseDown(sidebar, { button: 0 });
    fireEvent.click(toggle);
    expect(within(sidebar).getByRole("button", { name: "Expand sidebar" })).toBeTruthy();
    expect(fake.calls.filter((c) => c.command === "shell:window.start_dragging")).toHaveLength(0);
  });
});

// Settings the core found unreadable and reset to their defaults: the hub tells it once.
describe("the notice of reset settings", () => {
  it("is shown once when the core reset unreadable settings", async () => {
    let resets = 1;
    hubCore().answer("take_settings_reset_notice", () => resets-- > 0);
    await renderHub();
    expect(screen.getAllByText("Your settings were reset")).toHaveLength(1);
    expect(screen.getByText(/could not read its stored settings/)).toBeTruthy();
  });

  it("is not shown when nothing was reset", async () => {
    hubCore();
    await renderHub();
    expect(screen.queryByText("Your settings were reset")).toBeNull();
  });
});

// A window manager holds the stored Alt+Space: the hub says so until another shortcut works, and
// reads again when the window comes back or the settings dialog closes.
describe("the taken shortcut notice", () => {
  let fake: FakeTransport;
  let taken: string | null;
  const notice = () => screen.queryByRole("region", { name: "Shortcut unavailable" });
  beforeEach(() => {
    taken = "Option+Space";
    fake = hubCore()
      .answer("get_function_key_tap_status", () => ({ installed: false, taken_shortcut: taken }))
      .answer("update_settings", ({ patch }) => {
        const shortcut = (patch as { shortcut: string }).shortcut;
        if (shortcut === "Control+Option+J") return Promise.reject("shortcut_conflict");
        taken = null;
        return { ...storedSettings, shortcut };
      });
    localStorage.clear();
  });

  it("names the taken shortcut and records another, which ends the notice once it works", async () => {
    await renderHub();
    expect(notice()?.textContent).toContain("Another application already uses Alt+Space");
    fireEvent.click(within(notice()!).getByRole("button", { name: "Record another shortcut" }));
    await settle();
    expect(within(notice()!).getByRole("button", { name: "Press keys…" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "j", code: "KeyJ", ctrlKey: true, altKey: true });
    await settle();
    expect(within(notice()!).getByRole("alert").textContent).toBe(
      "That shortcut is already in use too. Try another one.",
    );
    fireEvent.click(within(notice()!).getByRole("button", { name: "Record another shortcut" }));
    await settle();
    fireEvent.keyDown(window, { key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    await settle();
    expect(
      fake.calls.filter((c) => c.command === "update_settings").map((c) => c.args.patch),
    ).toEqual([{ shortcut: "Control+Option+J" }, { shortcut: "Control+Shift+K" }]);
    expect(notice()).toBeNull();
    expect(
      fake.calls
        .filter((c) => c.command === "set_shortcut_capture_active")
        .map((c) => c.args.active),
    ).toEqual([true, false, true, false]);
  });

  // A stored "Fn" where the desktop never hands the key over: the same notice asks for a
  // combination, and Settings offers no permission or restart that cannot help.
  it("says that a stored Fn is not available on this desktop and asks for a combination", async () => {
    taken = "Fn";
    fake
      .answer("get_settings", () => ({ ...storedSettings, shortcut: "Fn" }))
      .answer("get_permission_snapshot", () => ({
        microphone: "granted",
        accessibility: "denied",
        input_monitoring: "denied",
      }));
    await renderHub();
    expect(notice()?.textContent).toContain("The Fn key is not available on this desktop");
    expect(within(notice()!).getByRole("button", { name: "Record another shortcut" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    await settle();
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText(/^The Fn key is not available on this desktop/)).toBeTruthy();
    expect(dialog.textContent).not.toContain("Finish enabling the Fn shortcut");
    for (const name of [/^Allow/, "Restart Corvane"])
      expect(within(dialog).queryByRole("button", { name })).toBeNull();
    expect(fake.calls.filter((c) => c.command === "request_system_permission")).toHaveLength(0);
  });

  it("reads again when the window comes back and when the settings dialog closes", async () => {
    await renderHub();
    expect(notice()).toBeTruthy();
    taken = null;
    act(() => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(notice()).toBeNull();
    taken = "Option+Space";
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    await settle();
    expect(
      within(screen.getByRole("dialog")).getByText(
        "Taken by another application: change it to dictate from the keyboard",
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close Settings" }));
    await settle();
    expect(notice()?.textContent).toContain("Alt+Space");
  });
});
