import { beforeEach, describe, expect, it } from "vitest";
import type { DictationSnapshot } from "../src/bindings/types";
import { CommandError } from "../src/clients/commandError";
import { NotetakerClient } from "../src/clients/notetaker";
import { ScratchpadClient } from "../src/clients/scratchpad";
import { HubClient } from "../src/clients/hub";
import { FakeTransport, installFake } from "./fakeTransport";
import { dictation } from "./historyFixture";
import { storedSettings } from "./hubFixture";

const snapshot = (revision: number): DictationSnapshot => ({
  job_id: null,
  revision,
  phase: { status: "idle" },
});

describe("HubClient", () => {
  let fake: FakeTransport;
  let client: HubClient;
  beforeEach(() => {
    fake = installFake();
    client = new HubClient();
  });

  it("drops a snapshot event older than the snapshot the call returned", async () => {
    fake.answer("get_snapshot", () => snapshot(6));
    const seen: number[] = [];
    await client.listenState((s) => seen.push(s.revision));
    fake.deliver("dictation://state", snapshot(5));
    fake.deliver("dictation://state", snapshot(6));
    fake.deliver("dictation://state", snapshot(7));
    expect(seen).toEqual([6, 7]);
  });

  it("drops the call's snapshot when a newer event came first", async () => {
    fake.answer("get_snapshot", () => {
      fake.deliver("dictation://state", snapshot(9));
      return snapshot(8);
    });
    const seen: number[] = [];
    await client.listenState((s) => seen.push(s.revision));
    expect(seen).toEqual([9]);
  });

  it("unsubscribes when the first snapshot call fails", async () => {
    const broken = new Error("gone");
    fake.answer("get_snapshot", () => Promise.reject(broken));
    await expect(client.listenState(() => undefined)).resolves.toMatchObject({
      status: "error",
      error: { operation: "listen_state", code: "transport", cause: broken },
    });
    expect(fake.listenerCount("dictation://state")).toBe(0);
  });

  it("sends settings updates one after another, also after a failure", async () => {
    const pending: { resolve: () => void; reject: (code: string) => void }[] = [];
    fake.answer(
      "update_settings",
      () =>
        new Promise((resolve, reject) =>
          pending.push({ resolve: () => resolve(storedSettings), reject }),
        ),
    );
    const first = client.updateSettings({ keep_history: true });
    const second = client.updateSettings({ retain_audio: false });
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.calls.map((c) => c.args)).toEqual([{ patch: { keep_history: true } }]);
    pending[0].reject("storage");
    await expect(first).resolves.toMatchObject({
      status: "error",
      error: { operation: "update_settings", code: "storage" },
    });
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.calls.map((c) => c.args)).toEqual([
      { patch: { keep_history: true } },
      { patch: { retain_audio: false } },
    ]);
    pending[1].resolve();
    await expect(second).resolves.toEqual({ status: "ok", data: storedSettings });
  });

  it("answers a code and a transport failure as a CommandError naming the operation", async () => {
    fake.answer("request_system_permission", () => Promise.reject("microphone_denied"));
    const denied = await client.requestPermission("microphone");
    expect(denied.status === "error" && denied.error).toBeInstanceOf(CommandError);
    expect(denied).toMatchObject({
      status: "error",
      error: {
        name: "CommandError",
        operation: "request_permission",
        code: "microphone_denied",
        message: "Corvane could not complete request_permission",
      },
    });
    const broken = new TypeError("bridge failed");
    fake.answer("get_settings", () => Promise.reject(broken));
    await expect(client.getSettings()).resolves.toMatchObject({
      status: "error",
      error: { operation: "get_settings", code: "transport", cause: broken },
    });
    // A plain command fails only in transport, and a later read of an operation fails it too.
    fake.answer("request_system_permission", () => "prompted");
    fake.answer("get_permission_snapshot", () => Promise.reject(broken));
    await expect(client.requestPermission("microphone")).resolves.toMatchObject({
      status: "error",
      error: { operation: "get_permission_snapshot", code: "transport", cause: broken },
    });
  });

  it.each([
    [24, 24],
    [23, null],
  ])(
    "searchHistory with limit 24 that returns %i items gives nextOffset %s",
    async (count, next) => {
      fake.answer("search_history", () =>
        Array.from({ length: count }, () => dictation("2026-01-02T03:04:05Z")),
      );
      const page = await client.searchHistory({ query: "", limit: 24, offset: 48 });
      expect(page.status === "ok" && page.data.nextOffset).toBe(next === null ? null : 48 + next);
    },
  );
});

describe("NotetakerClient and ScratchpadClient", () => {
  it("resolve to tagged results, with 'transport' for a failed call", async () => {
    const fake = installFake();
    const notetaker = new NotetakerClient();
    fake.answerAnyReply("delete_notetaker_note", () => "ignored");
    await expect(notetaker.delete("n1")).resolves.toEqual({ status: "ok", data: undefined });
    fake.answer("create_notetaker_note", () => Promise.reject("busy"));
    const busy = await notetaker.create();
    expect(busy.status).toBe("error");
    expect(busy.status === "error" && busy.error).toMatchObject({
      operation: "create note",
      code: "busy",
    });
    const broken = new Error("down");
    fake.answer("get_notetaker_snapshot", () => Promise.reject(broken));
    const failed = await notetaker.snapshot();
    expect(failed.status === "error" && failed.error).toBeInstanceOf(CommandError);
    expect(failed.status === "error" && failed.error).toMatchObject({
      code: "transport",
      cause: broken,
      message: "Notetaker could not complete load capture state",
    });
    await notetaker.finishClose({ quit: true, request_id: 5, cancelled: false });
    expect(fake.calls.at(-1)).toEqual({
      command: "finish_notetaker_close",
      args: { quit: true, requestId: 5 },
    });

    const scratchpad = new ScratchpadClient();
    fake.answer("expand_scratchpad", () => Promise.reject("not_found"));
    await expect(scratchpad.expand()).resolves.toEqual({
      status: "error",
      error: expect.objectContaining({
        operation: "resize window",
        code: "not_found",
        message: "Scratchpad could not complete resize window",
      }),
    });
  });
});
