import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  CHECK_TIMEOUT_MS,
  DOWNLOAD_EVENT,
  UpdateClient,
  type DownloadEvent,
  type UpdateHandle,
  type UpdateResult,
} from "../src/clients/update";
import {
  CHECK_INTERVAL_MS,
  RESTART_TO_FINISH,
  UPDATE_FAILED,
  UpdateController,
  downloadPercent,
  presentationText,
  type UpdatePort,
} from "../src/views/updates/updateController";
import { installFake, type FakeTransport } from "./fakeTransport";
import { hubCore, renderHub, settle } from "./hubFixture";

const ok = <V,>(data: V): UpdateResult<V> => ({ status: "ok", data });
const failed = (operation: string, reason?: string): UpdateResult<never> => ({
  status: "error",
  error: { _tag: "UpdateFailure", operation, ...(reason ? { reason } : {}) },
});
const notSetUp: UpdateResult<never> = {
  status: "error",
  error: { _tag: "UpdateFailure", operation: "check", notSetUp: true },
};

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

// A handle whose download the test drives: it reports what the test sends and ends as told.
class FakeHandle implements UpdateHandle {
  disposed = 0;
  installs = 0;
  private progress: ((event: DownloadEvent) => void) | null = null;
  private ending = deferred<UpdateResult<undefined>>();
  constructor(readonly version: string) {}
  downloadAndInstall(onProgress: (event: DownloadEvent) => void) {
    this.installs++;
    this.progress = onProgress;
    return this.ending.promise;
  }
  dispose() {
    this.disposed++;
    return Promise.resolve(ok(undefined));
  }
  send(event: DownloadEvent) {
    this.progress?.(event);
  }
  end(result: UpdateResult<undefined>) {
    this.ending.resolve(result);
  }
}

// An update client whose checks the test answers one by one.
class FakePort implements UpdatePort {
  checks: Deferred<UpdateResult<UpdateHandle | null>>[] = [];
  relaunches = 0;
  relaunchResult: UpdateResult<undefined> = ok(undefined);
  check() {
    const next = deferred<UpdateResult<UpdateHandle | null>>();
    this.checks.push(next);
    return next.promise;
  }
  relaunch() {
    this.relaunches++;
    return Promise.resolve(this.relaunchResult);
  }
  async answer(result: UpdateResult<UpdateHandle | null>, index = this.checks.length - 1) {
    await act(async () => this.checks[index].resolve(result));
  }
}

describe("the update controller", () => {
  let port: FakePort;
  let reports: string[];
  let details: (string | undefined)[];
  let clock: number;
  let controller: UpdateController;
  beforeEach(() => {
    vi.useFakeTimers();
    port = new FakePort();
    reports = [];
    details = [];
    clock = 0;
    controller = new UpdateController(port, {
      enabled: true,
      report: (text, detail) => {
        reports.push(text);
        details.push(detail);
      },
      now: () => clock,
    });
  });
  afterEach(() => {
    controller.dispose();
    vi.useRealTimers();
  });
  const presentation = () => controller.store.get().presentation;

  it("checks at start and every five minutes, and on focus only five minutes after the last check", async () => {
    controller.start();
    expect(port.checks).toHaveLength(1);
    await port.answer(ok(null));
    expect(presentation()).toEqual({ status: "current" });

    clock = CHECK_INTERVAL_MS - 1;
    window.dispatchEvent(new Event("focus"));
    window.dispatchEvent(new Event("focus"));
    expect(port.checks).toHaveLength(1);
    clock = CHECK_INTERVAL_MS;
    window.dispatchEvent(new Event("focus"));
    expect(port.checks).toHaveLength(2);
    await port.answer(ok(null));

    vi.advanceTimersByTime(CHECK_INTERVAL_MS);
    expect(port.checks).toHaveLength(3);
  });

  it("joins a check already running", async () => {
    controller.start();
    controller.check();
    controller.check();
    expect(port.checks).toHaveLength(1);
    const handle = new FakeHandle("0.3.0");
    await port.answer(ok(handle));
    expect(controller.store.get()).toEqual({
      presentation: { status: "available", version: "0.3.0" },
      dialog: "checked",
      failure: null,
    });
  });

  it("keeps a found update through a failed check and shows nothing for a first failure", async () => {
    controller.start();
    await port.answer(failed("check"));
    expect(presentation()).toEqual({ status: "current" });
    expect(reports).toEqual([]);

    controller.check();
    const handle = new FakeHandle("0.3.0");
    await port.answer(ok(handle));
    controller.check();
    await port.answer(failed("check", "the update server answered 503"));
    expect(presentation()).toEqual({ status: "available", version: "0.3.0" });
    expect(controller.store.get().dialog).toBe("error");
    expect(controller.store.get().failure).toBe("the update server answered 503");
    expect(reports).toEqual([]);
  });

  // A build without an update source: the first check's refusal ends every later question.
  it("asks nothing more once the build has no update source, and says so in a visible check", async () => {
    controller.start();
    await port.answer(notSetUp);
    expect(presentation()).toEqual({ status: "current" });
    clock = 10 * CHECK_INTERVAL_MS;
    window.dispatchEvent(new Event("focus"));
    document.dispatchEvent(new Event("visibilitychange"));
    vi.advanceTimersByTime(3 * CHECK_INTERVAL_MS);
    controller.check();
    expect(port.checks).toHaveLength(1);
    expect(controller.store.get().dialog).toBe("unavailable");
    expect(reports).toEqual([]);
  });

  it("says the same when the first visible check finds no update source", async () => {
    controller.check();
    await port.answer(notSetUp);
    expect(controller.store.get().dialog).toBe("unavailable");
    controller.closeCheck();
    controller.check();
    expect(port.checks).toHaveLength(1);
  });

  it("releases a replaced handle, not the one it keeps", async () => {
    controller.start();
    const first = new FakeHandle("0.3.0");
    await port.answer(ok(first));
    controller.check();
    const second = new FakeHandle("0.3.1");
    await port.answer(ok(second));
    expect(first.disposed).toBe(1);
    expect(second.disposed).toBe(0);
    expect(presentation()).toEqual({ status: "available", version: "0.3.1" });
    controller.dispose();
    expect(second.disposed).toBe(1);
  });

  it("disposes a handle that arrives after an install started, and never uses it", async () => {
    controller.start();
    const held = new FakeHandle("0.3.0");
    await port.answer(ok(held));
    clock = CHECK_INTERVAL_MS;
    window.dispatchEvent(new Event("focus"));
    expect(port.checks).toHaveLength(2);
    void controller.install();
    const late = new FakeHandle("0.4.0");
    await port.answer(ok(late));
    expect(late.disposed).toBe(1);
    expect(late.installs).toBe(0);
    expect(presentation()).toEqual({ status: "downloading", version: "0.3.0", percent: null });
  });

  it.each([
    ["a content length of 0 gives no percentage", 0, [500], null],
    ["an unknown length gives no percentage", null, [500], null],
    ["the whole part of the share received", 1000, [333], 33],
    ["bytes beyond the total show 100 %", 1000, [900, 300], 100],
  ])("%s", async (_, total, chunks, percent) => {
    controller.start();
    const handle = new FakeHandle("0.3.0");
    await port.answer(ok(handle));
    void controller.install();
    await act(async () => {
      handle.send({ status: "started", totalBytes: total });
      for (const chunk of chunks) handle.send({ status: "progress", chunkBytes: chunk });
    });
    expect(presentation()).toEqual({ status: "downloading", version: "0.3.0", percent });
    expect(presentationText(presentation())).toBe(
      percent === null ? "Downloading update…" : `Downloading update… ${percent}%`,
    );
  });

  it("installs, restarts, and reports a restart that failed", async () => {
    controller.start();
    const handle = new FakeHandle("0.3.0");
    await port.answer(ok(handle));
    const seen: string[] = [];
    controller.store.subscribe(() => {
      const status = controller.store.get().presentation.status;
      if (seen.at(-1) !== status) seen.push(status);
    });
    port.relaunchResult = failed("relaunch", "the program cannot be started again");
    const installing = controller.install();
    void controller.install();
    handle.send({ status: "started", totalBytes: 10 });
    handle.send({ status: "progress", chunkBytes: 10 });
    handle.send({ status: "finished" });
    handle.end(ok(undefined));
    await act(async () => await installing);
    expect(handle.installs).toBe(1);
    expect(seen).toEqual(["downloading", "installing", "relaunching"]);
    expect(port.relaunches).toBe(1);
    expect(reports).toEqual([RESTART_TO_FINISH]);
    expect(details).toEqual(["The program cannot be started again."]);
    // The install mark stays: no further checks.
    vi.advanceTimersByTime(CHECK_INTERVAL_MS);
    expect(port.checks).toHaveLength(1);
  });

  it("returns to the update on offer after a failed install and says so", async () => {
    controller.start();
    const handle = new FakeHandle("0.3.0");
    await port.answer(ok(handle));
    const installing = controller.install();
    handle.send({ status: "started", totalBytes: 100 });
    handle.end(failed("install", "the package is refused: its signature does not verify"));
    await act(async () => await installing);
    expect(presentation()).toEqual({ status: "available", version: "0.3.0" });
    expect(reports).toEqual([UPDATE_FAILED]);
    expect(details).toEqual(["The package is refused: its signature does not verify."]);
    expect(port.relaunches).toBe(0);
    // Installing again is possible.
    void controller.install();
    expect(handle.installs).toBe(2);
  });

  it("opens the dialog on the install's progress during an install, without a new check", async () => {
    controller.start();
    const handle = new FakeHandle("0.3.0");
    await port.answer(ok(handle));
    void controller.install();
    handle.send({ status: "started", totalBytes: 200 });
    handle.send({ status: "progress", chunkBytes: 100 });
    controller.check();
    expect(port.checks).toHaveLength(1);
    expect(controller.store.get()).toEqual({
      presentation: { status: "downloading", version: "0.3.0", percent: 50 },
      dialog: "checked",
      failure: null,
    });
  });

  it("keeps a dialog closed that the user closed while its check ran", async () => {
    controller.check();
    controller.closeCheck();
    await port.answer(ok(new FakeHandle("0.3.0")));
    expect(controller.store.get()).toEqual({
      presentation: { status: "available", version: "0.3.0" },
      dialog: null,
      failure: null,
    });
  });

  it("does nothing once the hub has gone", async () => {
    controller.start();
    controller.dispose();
    const late = new FakeHandle("0.3.0");
    await port.answer(ok(late));
    expect(late.disposed).toBe(1);
    vi.advanceTimersByTime(CHECK_INTERVAL_MS);
    window.dispatchEvent(new Event("focus"));
    expect(port.checks).toHaveLength(1);
    expect(presentation()).toEqual({ status: "checking" });
  });

  it("computes percentages only for a positive total", () => {
    expect(downloadPercent(5, 0)).toBeNull();
    expect(downloadPercent(5, -1)).toBeNull();
    expect(downloadPercent(999, 1000)).toBe(99);
    expect(downloadPercent(1000, 1000)).toBe(100);
  });
});

describe("the update client", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = installFake();
  });
  afterEach(() => vi.useRealTimers());

  it("checks with the time limit and installs through a handle that hears only its own progress", async () => {
    fake.answer("shell:updater.check", () => ({
      rid: 4,
      version: "0.3.0",
      notes: "",
      pub_date: "",
    }));
    fake.answer("shell:updater.download_and_install", () => {
      fake.deliver(DOWNLOAD_EVENT, { rid: 3, status: "started", total_bytes: 1 });
      fake.deliver(DOWNLOAD_EVENT, { rid: 4, status: "started", total_bytes: null });
      fake.deliver(DOWNLOAD_EVENT, { rid: 4, status: "progress", chunk_bytes: 7 });
      fake.deliver(DOWNLOAD_EVENT, { rid: 4, status: "finished" });
      return null;
    });
    const client = new UpdateClient();
    const checked = await client.check();
    expect(fake.calls[0]).toEqual({
      command: "shell:updater.check",
      args: { timeout: CHECK_TIMEOUT_MS },
    });
    if (checked.status !== "ok" || !checked.data) throw new Error("no handle");
    expect(checked.data.version).toBe("0.3.0");
    const events: DownloadEvent[] = [];
    expect(await checked.data.downloadAndInstall((e) => events.push(e))).toEqual(ok(undefined));
    expect(events).toEqual([
      { status: "started", totalBytes: null },
      { status: "progress", chunkBytes: 7 },
      { status: "finished" },
    ]);
    expect(fake.listenerCount(DOWNLOAD_EVENT)).toBe(0);
    expect(await checked.data.dispose()).toEqual(ok(undefined));
    expect(fake.calls.at(-1)).toEqual({ command: "shell:resources.close", args: { rid: 4 } });
  });

  it("names the failed operation and what failed", async () => {
    fake.answer("shell:updater.check", () => ({ rid: 1, version: "0.3.0" }));
    fake.answer("shell:updater.download_and_install", () =>
      Promise.reject("the package is refused"),
    );
    fake.answer("shell:resources.close", () => Promise.reject("no resource with this rid"));
    fake.answer("shell:process.restart", () => Promise.reject(new Error("refused")));
    const client = new UpdateClient();
    const checked = await client.check();
    if (checked.status !== "ok" || !checked.data) throw new Error("no handle");
    expect(await checked.data.downloadAndInstall(() => undefined)).toEqual(
      failed("install", "the package is refused"),
    );
    expect(fake.listenerCount(DOWNLOAD_EVENT)).toBe(0);
    expect(await checked.data.dispose()).toEqual(failed("dispose", "no resource with this rid"));
    expect(await client.relaunch()).toEqual(failed("relaunch"));
    fake.answer("shell:updater.check", () =>
      Promise.reject("Command shell:updater.check not allowed for window bar"),
    );
    expect(await client.check()).toEqual(
      failed("check", "Command shell:updater.check not allowed for window bar"),
    );
    fake.answer("shell:updater.check", () => Promise.reject("not_set_up"));
    expect(await client.check()).toEqual(notSetUp);
  });

  it("fails a check that takes longer than 15 s and releases the handle it brings later", async () => {
    vi.useFakeTimers();
    const answer = deferred<unknown>();
    fake.answer("shell:updater.check", () => answer.promise);
    const checking = new UpdateClient().check();
    await vi.advanceTimersByTimeAsync(CHECK_TIMEOUT_MS);
    expect(await checking).toEqual(
      failed("check", "the update server did not answer within 15 seconds"),
    );
    answer.resolve({ rid: 9, version: "0.3.0" });
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.calls.at(-1)).toEqual({ command: "shell:resources.close", args: { rid: 9 } });
  });
});

describe("the hub's update button and dialog", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = hubCore();
    localStorage.clear();
  });

  const offer = () => fake.answer("shell:updater.check", () => ({ rid: 1, version: "0.3.0" }));

  it("shows the button once an update is found and follows the install", async () => {
    offer();
    let finish: (() => void) | null = null;
    fake.answer(
      "shell:updater.download_and_install",
      () =>
        new Promise((resolve) => {
          fake.deliver(DOWNLOAD_EVENT, { rid: 1, status: "started", total_bytes: 0 });
          finish = () => resolve(null);
        }),
    );
    await renderHub();
    const button = screen.getByRole("button", { name: "Update Corvane to 0.3.0" });
    expect(button.textContent).toBe("Update");
    fireEvent.click(button);
    await settle();
    const busy = screen.getByRole("button", { name: "Downloading…" }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    await act(async () => finish?.());
    await settle();
    expect(fake.calls.map((c) => c.command)).toContain("shell:process.restart");
    expect(screen.getByRole("button", { name: "Relaunching…" })).toBeTruthy();
  });

  it("shows no button when the first check fails, and says so only in a visible check", async () => {
    fake.answer("shell:updater.check", () => Promise.reject("the update server cannot be reached"));
    await renderHub();
    expect(screen.queryByRole("button", { name: /^Update/ })).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();

    await act(async () =>
      fake.deliver("navigation://intent", { destination: "updates", editor: null }),
    );
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Software update" });
    expect(dialog.textContent).toContain(
      "Could not check for updates. The update server cannot be reached.",
    );
    offer();
    fireEvent.click(within(dialog).getByRole("button", { name: "Try again" }));
    await settle();
    expect(dialog.textContent).toContain("Corvane 0.3.0 is available.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog", { name: "Software update" })).toBeNull();
    expect(screen.getByRole("button", { name: "Update Corvane to 0.3.0" })).toBeTruthy();
  });

  it("reports an up-to-date program in the dialog and reports a failed install as a toast", async () => {
    await renderHub();
    await act(async () =>
      fake.deliver("navigation://intent", { destination: "updates", editor: null }),
    );
    await settle();
    expect(screen.getByRole("dialog", { name: "Software update" }).textContent).toContain(
      "Corvane 0.2.11 is up to date.",
    );
    expect(screen.queryByRole("dialog", { name: "Corvane Settings" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));

    offer();
    fake.answer("shell:updater.download_and_install", () =>
      Promise.reject("the package is refused"),
    );
    await act(async () =>
      fake.deliver("navigation://intent", { destination: "updates", editor: null }),
    );
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Install update" }));
    await settle();
    const toast = screen.getByText(UPDATE_FAILED).closest("li")!;
    expect(toast.className).toBe("toast error");
    expect(toast.textContent).toContain("The package is refused.");
    expect(screen.getByRole("dialog", { name: "Software update" }).textContent).toContain(
      "Corvane 0.3.0 is available.",
    );
  });

  it("says once that this build has no update source, and offers nothing to try again", async () => {
    fake.answer("shell:updater.check", () => Promise.reject("not_set_up"));
    await renderHub();
    await act(async () =>
      fake.deliver("navigation://intent", { destination: "updates", editor: null }),
    );
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Software update" });
    expect(dialog.textContent).toContain("Updates are not set up for this build.");
    expect(dialog.textContent).not.toContain("internet");
    expect(within(dialog).queryByRole("button", { name: "Try again" })).toBeNull();
    expect(fake.calls.filter((c) => c.command === "shell:updater.check")).toHaveLength(1);
  });
});
