import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type {
  DictationSnapshot,
  ErrorCode,
  ModelDownloadPhase,
  ModelDownloadSnapshot,
  ModelStatus,
} from "../src/bindings/types";
import { HubClient } from "../src/clients/hub";
import { ModelSetupControl } from "../src/views/cards/modelSetup";
import { downloadPercent, megabytes, ModelSetupCard } from "../src/views/cards/ModelSetupCard";
import { RecoveryCard, TRIED_AGAIN, describeError } from "../src/views/cards/RecoveryCard";
import type { FakeTransport } from "./fakeTransport";
import { hubCore, renderHub, settle } from "./hubFixture";

const download = (
  phase: ModelDownloadPhase,
  downloaded = 0,
  total = 0,
  error: ErrorCode | null = null,
) => ({
  phase,
  downloaded_bytes: downloaded,
  total_bytes: total,
  error,
});

const buttonNames = (root: HTMLElement) =>
  within(root)
    .queryAllByRole("button")
    .map((b) => b.getAttribute("aria-label") ?? b.textContent);

describe("the model setup card", () => {
  let fake: FakeTransport;
  const controls: ModelSetupControl[] = [];
  beforeEach(() => {
    fake = hubCore();
  });
  // A control left polling would read from the next test's core.
  afterEach(() => controls.splice(0).forEach((c) => c.dispose()));

  const show = async (answer: () => Promise<ModelDownloadSnapshot> | ModelDownloadSnapshot) => {
    fake.answer("get_model_download_snapshot", answer);
    const control = new ModelSetupControl(new HubClient());
    controls.push(control);
    render(<ModelSetupCard control={control} />);
    act(() => control.start());
    await settle();
    return control;
  };
  const card = () => screen.queryByRole("region", { name: "Speech model setup" });
  const bar = () => screen.getByRole("progressbar");

  // Every phase of the download snapshot, with what the card shows.
  it.each([
    [
      download("missing"),
      "Downloading speech model",
      "Speech model download",
      "0",
      "Preparing download",
      null,
    ],
    [
      download("downloading", 50, 100),
      "Downloading speech model",
      "Speech model download",
      "50",
      "50% downloaded",
      "0 MB of 0 MB",
    ],
    [
      download("downloading", 100, 100),
      "Downloading speech model",
      "Speech model download",
      "99",
      "99% downloaded",
      "0 MB of 0 MB",
    ],
    [
      download("downloading", 0, 0),
      "Downloading speech model",
      "Speech model download",
      "0",
      "Preparing download",
      null,
    ],
    [
      download("verifying", 5e8, 5e8),
      "Verifying speech model",
      "Speech model verification",
      "99",
      "Verifying downloaded files",
      "500 MB of 500 MB",
    ],
  ])("shows %j as %s", async (snapshot, title, label, now, spoken, size) => {
    await show(() => snapshot);
    expect(within(card()!).getByRole("heading").textContent).toBe(title);
    expect(bar().getAttribute("aria-label")).toBe(label);
    expect(bar().getAttribute("aria-valuenow")).toBe(now);
    expect(bar().getAttribute("aria-valuetext")).toBe(spoken);
    expect(card()!.querySelector(".progress-size")?.textContent ?? null).toBe(size);
  });

  it.each<[ErrorCode | null, string]>([
    ["disk_full", "There is not enough disk space. Free disk space, then select Retry."],
    [
      "model_integrity",
      "The speech model did not pass verification. Select Retry to download a valid copy.",
    ],
    [
      "model_download",
      "The speech model could not download. Check your internet connection, then select Retry.",
    ],
    [
      "model_load",
      "The speech model could not start. Select Retry. If this continues, restart Corvane.",
    ],
    [null, "The speech model could not start. Select Retry. If this continues, restart Corvane."],
  ])("shows the failed phase with error %s and a Retry", async (error, text) => {
    await show(() => download("failed", 0, 0, error));
    expect(within(card()!).getByRole("heading").textContent).toBe("Speech setup needs attention");
    expect(within(card()!).getByText(text)).toBeTruthy();
    expect(within(card()!).getByRole("button", { name: "Retry" })).toBeTruthy();
  });

  // A build without the model files: the core leaves the phase missing with the reason.
  it("says plainly that a build without a model cannot get one, with no Retry", async () => {
    await show(() => download("missing", 0, 744_913_219, "model_integrity"));
    expect(within(card()!).getByRole("heading").textContent).toBe("No speech model in this build");
    const text = card()!.textContent ?? "";
    expect(text).toContain("built without the speech model");
    expect(text).toContain("the README explains");
    expect(text).not.toMatch(/internet|download a valid copy|Retry/);
    expect(buttonNames(card()!)).toEqual(["Close notice"]);
    expect(within(card()!).queryByRole("progressbar")).toBeNull();
    fireEvent.click(within(card()!).getByRole("button", { name: "Close notice" }));
    await settle();
    expect(card()).toBeNull();
  });

  it("is hidden while ready or before the first answer", async () => {
    await show(() => download("ready"));
    expect(card()).toBeNull();
    await show(() => new Promise(() => undefined));
    expect(card()).toBeNull();
  });

  it("reads the sizes in megabytes with grouping and one decimal", () => {
    expect(`${megabytes(123_456_789)} of ${megabytes(1_234_567_890)}`).toBe(
      "123.5 MB of 1,234.6 MB",
    );
    expect(downloadPercent(download("downloading", 123_456_789, 1_234_567_890))).toBe(10);
  });

  describe("polling", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());
    const reads = () =>
      fake.calls.filter((c) => c.command === "get_model_download_snapshot").length;

    it("reads every 1000 ms until ready, and stops on a failed phase", async () => {
      let snapshot = download("downloading", 1, 10);
      const control = await show(() => snapshot);
      expect(reads()).toBe(1);
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(reads()).toBe(2);
      snapshot = download("failed", 1, 10, "disk_full");
      await act(() => vi.advanceTimersByTimeAsync(1000));
      await act(() => vi.advanceTimersByTimeAsync(5000));
      expect(reads()).toBe(3);
      control.dispose();
    });

    it("stops reading once the core says the build has no model source", async () => {
      const control = await show(() => download("missing", 0, 10, "model_integrity"));
      await act(() => vi.advanceTimersByTimeAsync(5000));
      expect(reads()).toBe(1);
      control.dispose();
    });

    it("turns a failed read into the failed phase with the last byte counts, and stops", async () => {
      let fail = false;
      fake.answer("get_model_download_snapshot", () =>
        fail ? Promise.reject(new Error("bridge gone")) : download("downloading", 40e6, 80e6),
      );
      const control = new ModelSetupControl(new HubClient());
      controls.push(control);
      render(<ModelSetupCard control={control} />);
      act(() => control.start());
      await act(() => vi.advanceTimersByTimeAsync(0));
      fail = true;
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(control.store.get()).toEqual(download("failed", 40e6, 80e6, "model_load"));
      await act(() => vi.advanceTimersByTimeAsync(5000));
      expect(reads()).toBe(2);
    });

    it("retries: asks for the model status, polls meanwhile, and reads at once when the status answers", async () => {
      let snapshot = download("failed", 0, 0, "model_download");
      const control = await show(() => snapshot);
      let answerStatus: (s: ModelStatus) => void = () => undefined;
      fake.answer("get_model_status", () => new Promise((resolve) => (answerStatus = resolve)));
      fireEvent.click(screen.getByRole("button", { name: "Retry" }));
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(fake.calls.filter((c) => c.command === "get_model_status")).toHaveLength(1);
      // Still failed while the status has not answered: the polling goes on.
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(reads()).toBe(3);
      snapshot = download("downloading", 0, 0);
      answerStatus("loading");
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(reads()).toBe(4);
      expect(screen.getByRole("progressbar").getAttribute("aria-valuetext")).toBe(
        "Preparing download",
      );
      snapshot = download("ready");
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(screen.queryByRole("region", { name: "Speech model setup" })).toBeNull();
      control.dispose();
    });

    it("shows a retry at work until the core answers, and says when it left the setup failed", async () => {
      const control = await show(() => download("failed", 0, 0, "model_download"));
      let answerStatus: (s: ModelStatus) => void = () => undefined;
      fake.answer("get_model_status", () => new Promise((resolve) => (answerStatus = resolve)));
      const retry = () => screen.getByRole("button", { name: "Retry" }) as HTMLButtonElement;
      fireEvent.click(retry());
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(screen.getByRole("status").textContent).toBe("Trying again…");
      expect(retry().disabled).toBe(true);
      // A second press while it runs asks nothing more of the core.
      fireEvent.click(retry());
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(fake.calls.filter((c) => c.command === "get_model_status")).toHaveLength(1);
      expect(screen.getByRole("status").textContent).toBe("Trying again…");
      answerStatus("repair_needed");
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(screen.getByRole("status").textContent).toBe("Still not ready after trying again.");
      expect(retry().disabled).toBe(false);
      control.dispose();
    });

    it.each<[string, ErrorCode]>([
      ["disk_full", "disk_full"],
      ["model_integrity", "model_integrity"],
      ["model_download", "model_download"],
      ["inference_failed", "model_load"],
    ])("a status call failing with %s fails the retry with %s", async (code, shown) => {
      const control = await show(() => download("failed", 3, 9, "model_download"));
      fake.answer("get_model_status", () => Promise.reject(code));
      fake.answer("get_model_download_snapshot", () => new Promise(() => undefined));
      act(() => control.retry());
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(control.store.get()).toEqual(download("failed", 3, 9, shown));
      expect(control.retryState.get()).toBe("failed-again");
    });
  });
});

const errorSnapshot = (
  code: ErrorCode,
  transcript: string | null,
  retryable: boolean,
  revision = 5,
): DictationSnapshot => ({
  job_id: "job-1",
  revision,
  phase: { status: "error", code, transcript, retryable },
});

describe("the recovery card", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = hubCore();
  });
  const show = async (snapshot: DictationSnapshot) => {
    fake.answer("get_snapshot", () => snapshot);
    render(<RecoveryCard client={new HubClient()} />);
    await settle();
  };
  const buttons = (root: HTMLElement) =>
    within(root)
      .getAllByRole("button")
      .map((b) => b.textContent);
  const commands = () =>
    fake.calls.map((c) => c.command).filter((c) => c !== "get_snapshot" && !c.startsWith("shell:"));

  // Each error phase: the form, its title, its buttons in order.
  it.each([
    [
      errorSnapshot("insertion_failed", "hello", true),
      "region",
      "Text ready to paste",
      ["Dismiss", "Copy text", "Try again"],
    ],
    [
      errorSnapshot("clipboard_backup_unavailable", "hello", false),
      "region",
      "Clipboard kept",
      ["Dismiss", "Copy text"],
    ],
    [
      errorSnapshot("busy", "hello", false),
      "region",
      "Text ready to paste",
      ["Dismiss", "Copy text"],
    ],
    [
      errorSnapshot("busy", "hello", true),
      "dialog",
      "Dictation needs attention",
      ["Dismiss", "Copy text", "Try again"],
    ],
    [
      errorSnapshot("inference_failed", null, true),
      "dialog",
      "Dictation needs attention",
      ["Discard recording", "Try again"],
    ],
    [errorSnapshot("no_speech", null, false), "dialog", "Dictation needs attention", ["Dismiss"]],
  ])("shows %j as a %s titled %s", async (snapshot, role, title, expected) => {
    await show(snapshot);
    const card =
      role === "region"
        ? screen.getByRole("region", { name: "Dictation delivery" })
        : screen.getByRole("dialog");
    expect(within(card).getByRole("heading").textContent).toBe(title);
    expect(buttons(card)).toEqual(expected);
    const phase = snapshot.phase as { transcript: string | null };
    expect(within(card).queryByRole("group", { name: "Recovered text" })?.textContent ?? null).toBe(
      phase.transcript,
    );
  });

  // The card's words point below only where the recovered text is shown, and warn that an
  // application that was busy may still paste it.
  it.each([
    [
      "hello",
      "Automatic paste could not finish. A busy app may still paste it: look before pasting. Your text is available below.",
    ],
    [null, "Automatic paste could not finish. A busy app may still paste it: look before pasting."],
  ])("a failed paste with the text %j ends its words with %j", async (transcript, ending) => {
    await show(errorSnapshot("insertion_failed", transcript, false));
    const card = screen.getByRole("region", { name: "Dictation delivery" });
    const words = within(card).getByText(/^Could not confirm insertion\./).textContent;
    expect(words).toBe(
      `Could not confirm insertion. Check the target before trying again. ${ending}`,
    );
  });

  // A retry whose insertion fails again publishes a card like the one before: it says that it
  // tried, not nothing.
  it("says when Try again ended in the same error again", async () => {
    fake.answer("retry_insertion", () => {
      fake.deliver("dictation://state", {
        job_id: "job-1",
        revision: 6,
        phase: { status: "inserting", transcript: "hello" },
      });
      fake.deliver("dictation://state", errorSnapshot("insertion_failed", "hello", false, 7));
      return errorSnapshot("insertion_failed", "hello", false, 7);
    });
    await show(errorSnapshot("insertion_failed", "hello", true, 5));
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    const card = screen.getByRole("region", { name: "Dictation delivery" });
    expect(within(card).getByRole("status").textContent).toBe(TRIED_AGAIN);
    expect(buttons(card)).toEqual(["Dismiss", "Copy text"]);
  });

  it("shows nothing outside the error phase, and leaves when another phase arrives", async () => {
    await show({ job_id: null, revision: 1, phase: { status: "idle" } });
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => fake.deliver("dictation://state", errorSnapshot("no_speech", null, false, 2)));
    expect(screen.getByRole("dialog", { name: "Dictation needs attention" })).toBeTruthy();
    // A late snapshot with a lower revision does not bring back what was replaced.
    act(() =>
      fake.deliver("dictation://state", { job_id: null, revision: 3, phase: { status: "idle" } }),
    );
    act(() => fake.deliver("dictation://state", errorSnapshot("no_speech", null, false, 2)));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("the modal dialog stays on Escape and a click outside", async () => {
    await show(errorSnapshot("no_speech", null, false));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.mouseDown(document.querySelector(".modal-scrim")!);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it.each([
    ["Try again", errorSnapshot("inference_failed", null, true), "retry_transcription"],
    ["Try again", errorSnapshot("insertion_failed", "hi", true), "retry_insertion"],
    ["Discard recording", errorSnapshot("inference_failed", null, true), "dismiss_error"],
    ["Dismiss", errorSnapshot("no_speech", null, false), "dismiss_error"],
  ])("%s on %j calls %s", async (name, snapshot, command) => {
    await show(snapshot);
    fireEvent.click(screen.getByRole("button", { name }));
    await settle();
    expect(commands()).toEqual([command]);
  });

  it("copies the text, or hands the clipboard recovery its job and revision", async () => {
    await show(errorSnapshot("insertion_failed", "hello there", true));
    fireEvent.click(screen.getByRole("button", { name: "Copy text" }));
    await settle();
    expect(fake.calls.find((c) => c.command === "copy_text")?.args).toEqual({
      text: "hello there",
    });
    expect(screen.getByRole("status").textContent).toBe(
      "Copied. Paste the text into your target app.",
    );

    act(() =>
      fake.deliver(
        "dictation://state",
        errorSnapshot("clipboard_backup_unavailable", "kept", false, 9),
      ),
    );
    expect(screen.getByRole("status").textContent).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Copy text" }));
    await settle();
    expect(fake.calls.find((c) => c.command === "copy_clipboard_recovery")?.args).toEqual({
      jobId: "job-1",
      revision: 9,
    });
  });

  it("keeps the card and its buttons after a failed action, and runs one action at a time", async () => {
    let fail: (code: string) => void = () => undefined;
    fake.answer("retry_insertion", () => new Promise((_, reject) => (fail = reject)));
    await show(errorSnapshot("insertion_failed", "hi", true));
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    await settle();
    expect(screen.getByRole("button", { name: "Dismiss" }).hasAttribute("disabled")).toBe(true);
    fail("busy");
    await settle();
    expect(commands()).toEqual(["retry_insertion"]);
    expect(screen.getByRole("status").textContent).toBe(
      "Could not complete that action. Your recovery options remain available.",
    );
    expect(screen.getByRole("button", { name: "Dismiss" }).hasAttribute("disabled")).toBe(false);
  });

  it("fails the clipboard recovery of a snapshot without a job", async () => {
    await show({ ...errorSnapshot("clipboard_backup_unavailable", "kept", false), job_id: null });
    fireEvent.click(screen.getByRole("button", { name: "Copy text" }));
    await settle();
    expect(commands()).toEqual([]);
    expect(screen.getByRole("status").textContent).toBe(
      "Could not complete that action. Your recovery options remain available.",
    );
  });

  it.each([
    [
      "microphone_denied",
      "No microphone is available to Corvane. Connect one or check the sound settings, then try again.",
    ],
    [
      "model_integrity",
      "The speech recognizer is not ready. Finish speech setup, then dismiss this message and try again.",
    ],
    [
      "something_new",
      "Dictation could not finish. Try again or dismiss this error before starting another recording.",
    ],
  ])("describes %s", (code, text) => {
    // A code the page does not know yet (a newer core's) reads as the general failure.
    expect(describeError(code as ErrorCode)).toBe(text);
  });
});

describe("the cards in the hub", () => {
  beforeEach(() => hubCore());

  it("shows the model setup card over onboarding, and the recovery card only after it", async () => {
    const fake = hubCore()
      .answer("get_onboarding", () => ({
        schema_version: 2,
        current_step: "first-use",
        completed: false,
      }))
      .answer("get_model_download_snapshot", () => download("downloading", 1, 4))
      .answer("get_snapshot", () => errorSnapshot("no_speech", null, false));
    await renderHub();
    expect(screen.getByRole("region", { name: "Speech model setup" })).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Dictation needs attention" })).toBeNull();
    // Onboarding follows the dictation itself; the recovery card only comes with the hub.
    expect(fake.listenerCount("dictation://state")).toBe(1);
    fireEvent.click(screen.getByRole("button", { name: "Notes" }));
    fireEvent.click(screen.getByRole("button", { name: "Open Corvane" }));
    await settle();
    expect(screen.getByRole("dialog", { name: "Dictation needs attention" })).toBeTruthy();
    expect(screen.getByRole("region", { name: "Speech model setup" })).toBeTruthy();
  });
});

// A build without the speech model and with nowhere to download it from: every place that speaks
// of the model says so, and none offers a setup to finish or a retry.
describe("a build without a speech model", () => {
  const absent = download("missing", 0, 744_913_219, "model_integrity");

  it("says so in the card of a dictation the missing model refused", async () => {
    hubCore()
      .answer("get_model_download_snapshot", () => absent)
      .answer("get_model_status", () => Promise.reject("model_integrity"))
      .answer("get_snapshot", () => errorSnapshot("model_load", null, false));
    await renderHub();
    const dialog = screen.getByRole("dialog", { name: "Dictation needs attention" });
    expect(dialog.textContent).toContain("This copy of Corvane has no speech model");
    expect(dialog.textContent).not.toContain("Finish speech setup");
    expect(buttonNames(dialog)).toEqual(["Dismiss"]);
  });

  it("says so in Settings, with nothing to try again", async () => {
    hubCore()
      .answer("get_model_download_snapshot", () => absent)
      .answer("get_model_status", () => Promise.reject("model_integrity"));
    await renderHub();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Corvane Settings" });
    expect(within(dialog).getByText(/^This copy of Corvane has no speech model/)).toBeTruthy();
    expect(dialog.textContent).not.toContain("could not be verified");
    expect(within(dialog).queryByRole("button", { name: "Try again" })).toBeNull();
  });

  it("tells the practice at once that it cannot listen, and measures nothing", async () => {
    hubCore()
      .answer("get_onboarding", () => ({
        schema_version: 2,
        current_step: "message",
        completed: false,
      }))
      .answer("save_onboarding", () => null)
      .answer("open_practice_session", () => null)
      .answer("renew_practice_session", () => null)
      .answer("close_practice_session", () => null)
      .answer("get_model_download_snapshot", () => absent)
      .answer("get_model_status", () => Promise.reject("model_integrity"));
    await renderHub();
    expect(screen.getByRole("alert").textContent).toContain(
      "Corvane cannot listen here: this copy has no speech model",
    );
    for (let i = 0; i < 3; i++) {
      fireEvent.click(screen.getByRole("button", { name: "Skip" }));
      await settle();
    }
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Practice skipped");
    expect(screen.queryByText(/keep measuring/)).toBeNull();
  });
});
