import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { IDLE_SNAPSHOT } from "../src/notetaker/notetakerStore";
import { start, type Started } from "../src/start";
import { FakeTransport, installFake } from "./fakeTransport";
import { storedSettings } from "./hubFixture";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the page's start", () => {
  let fake: FakeTransport;
  let started: Started | null = null;
  beforeEach(() => {
    fake = installFake();
    fake.answer("get_snapshot", () => ({ job_id: null, revision: 1, phase: { status: "idle" } }));
    fake.answer("list_scratchpad_notes", () => []);
    fake.answer("get_settings", () => storedSettings);
    fake.answer("get_model_download_snapshot", () => ({
      phase: "ready",
      downloaded_bytes: 0,
      total_bytes: 0,
      error: null,
    }));
    fake.answer("get_notetaker_snapshot", () => ({ ...IDLE_SNAPSHOT }));
    fake.answer("list_notetaker_notes", () => []);
    fake.answer("get_function_key_tap_status", () => ({ installed: false, taken_shortcut: null }));
    document.documentElement.removeAttribute("data-surface");
    document.body.innerHTML = '<div id="root"></div>';
  });
  // Each test's page ends with it, so that no timer of an earlier page calls the next test's core.
  afterEach(() => {
    act(() => started?.stop());
    started = null;
    vi.useRealTimers();
  });

  const run = async (search: string) => {
    await act(async () => {
      started = start(document, search);
    });
    return started!;
  };

  it.each([
    ["", "hub"],
    ["?surface=settings", "hub"],
    ["?surface=hub", "hub"],
    ["?surface=notetaker", "notetaker"],
    ["?surface=scratchpad", "scratchpad"],
    ["?surface=bar", "bar"],
  ])("reads %j as the %s surface", async (search, surface) => {
    const page = await run(search);
    expect(page.surface).toBe(surface);
    expect(document.documentElement.dataset.surface).toBe(surface);
  });

  it("renders the hub, which reads the onboarding record and listens to navigation intents", async () => {
    fake.answer("get_onboarding", () => ({
      schema_version: 2,
      current_step: "complete",
      completed: true,
    }));
    fake.answer("get_history_stats", () => ({
      total_words: 0,
      average_wpm: 0,
      current_streak_days: 0,
      words_corrected: 0,
      dictionary_fixes: 0,
    }));
    fake.answer("search_history", () => []);
    await run("");
    await act(async () => await Promise.resolve());
    expect(fake.listened).toContain("navigation://intent");
    expect(fake.calls.map((c) => c.command)).toContain("get_onboarding");
    expect(document.querySelector('nav[aria-label="Primary Corvane sections"]')).not.toBeNull();
  });

  it("renders nothing for the bar and makes no call or subscription", async () => {
    await run("?surface=bar");
    expect(document.getElementById("root")?.innerHTML).toBe("");
    expect(fake.calls).toEqual([]);
    expect(fake.listened).toEqual([]);
  });

  it.each([
    ["?surface=notetaker", "notetaker-workspace"],
    ["?surface=scratchpad", "scratchpad-window"],
  ])("renders %s's own view", async (search, testId) => {
    await run(search);
    expect(document.querySelector(`[data-testid="${testId}"]`)).not.toBeNull();
  });

  it("starts the notetaker store with the page and disposes of it when the page is hidden", async () => {
    await run("?surface=notetaker");
    await vi.waitFor(() => expect(fake.calls.map((c) => c.command)).toContain("ready_notetaker"));
    expect(fake.listenerCount("notetaker://state")).toBe(1);
    window.dispatchEvent(new Event("pagehide"));
    expect(fake.listenerCount("notetaker://state")).toBe(0);
  });

  it("a stopped hub leaves no timer behind, though the microphone is still not granted", async () => {
    vi.useFakeTimers();
    fake.answer("get_permission_snapshot", () => ({
      microphone: "denied",
      accessibility: "granted",
      input_monitoring: "granted",
    }));
    await run("");
    await act(async () => await vi.advanceTimersByTimeAsync(0));
    expect(fake.calls.map((c) => c.command)).toContain("get_permission_snapshot");
    act(() => started?.stop());
    started = null;
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stops when the root element is missing", () => {
    document.body.innerHTML = "";
    expect(() => start(document, "")).toThrow("Corvane root element is missing");
  });
});
