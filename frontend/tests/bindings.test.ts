import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { commands, commandSpecs, functionName } from "../src/bindings/commands";
import { events } from "../src/bindings/events";
import { FakeTransport, installFake } from "./fakeTransport";

interface Listing {
  commands: { name: string; parameters: { key: string }[]; result: string; errors: string }[];
  events: { name: string; payload_type: string }[];
}

// Written by the C++ build from the core's command table. CTest names its path, and then it must
// be there; a plain `npm test` after a clone has no C++ build, and these checks wait for one (the
// checked-in tables are compared with the core's by CTest's frontend_bindings_current as well).
const listingPath =
  process.env.CORVANE_COMMAND_LISTING ?? resolve(__dirname, "../../build/frontend/commands.json");
const listingMissing =
  process.env.CORVANE_COMMAND_LISTING === undefined && !existsSync(listingPath)
    ? `no core command listing at ${listingPath}: build the C++ tree (target frontend_command_listing) to compare the bindings with the core`
    : null;

function coreListing(): Listing {
  return JSON.parse(readFileSync(listingPath, "utf8")) as Listing;
}

if (listingMissing)
  console.warn(`skipping the bindings' comparison with the core: ${listingMissing}`);

describe.skipIf(listingMissing !== null)("the bindings against the core's command table", () => {
  const listing = listingMissing === null ? coreListing() : { commands: [], events: [] };

  it("has the core's commands in the table's order with the same keys, reply and errors", () => {
    expect(commandSpecs.map((s) => s.name)).toEqual(listing.commands.map((c) => c.name));
    for (const [i, spec] of commandSpecs.entries()) {
      const core = listing.commands[i];
      expect({
        name: spec.name,
        keys: spec.keys,
        result: spec.result,
        errors: spec.errors,
      }).toEqual({
        name: core.name,
        keys: core.parameters.map((p) => p.key),
        result: core.result,
        errors: core.errors,
      });
      expect(spec.form).toBe(core.errors === "" ? "plain" : "wrapped");
    }
  });

  it("offers one function per command and one entry per event of the core", () => {
    expect(Object.keys(commands)).toEqual(commandSpecs.map((s) => functionName(s.name)));
    expect(
      Object.values(events)
        .map((e) => e.name)
        .sort(),
    ).toEqual(listing.events.map((e) => e.name).sort());
  });
});

describe("calling commands", () => {
  let fake: FakeTransport;
  beforeEach(() => {
    fake = installFake();
  });

  it("wraps a reply as ok and an error code as an error status, and throws a transport error", async () => {
    fake.answerAnyReply("get_settings", () => ({ language: "auto" }));
    await expect(commands.getSettings()).resolves.toEqual({
      status: "ok",
      data: { language: "auto" },
    });

    fake.answer("get_settings", () => Promise.reject("storage"));
    await expect(commands.getSettings()).resolves.toEqual({ status: "error", error: "storage" });

    // The shell's own refusal arrives the same way as a code.
    fake.answer("delete_snippet", () => Promise.reject("Command delete_snippet not allowed"));
    await expect(commands.deleteSnippet("s1")).resolves.toEqual({
      status: "error",
      error: "Command delete_snippet not allowed",
    });

    const broken = new Error("IPC failed");
    fake.answer("get_settings", () => Promise.reject(broken));
    await expect(commands.getSettings()).rejects.toBe(broken);
  });

  it("answers plain commands unchanged and rejects as the IPC rejects", async () => {
    fake.answer("get_snapshot", () => ({ job_id: null, revision: 3, phase: { status: "idle" } }));
    await expect(commands.getSnapshot()).resolves.toEqual({
      job_id: null,
      revision: 3,
      phase: { status: "idle" },
    });
    fake.answer("get_permission_snapshot", () => Promise.reject("nope"));
    await expect(commands.getPermissionSnapshot()).rejects.toBe("nope");
    fake.answerAnyReply("restart_app", () => "ignored");
    await expect(commands.restartApp()).resolves.toBeUndefined();
    await expect(commands.setShortcutCaptureActive(true)).resolves.toBeUndefined();
  });

  it.each([
    [
      "search_dictionary without a cursor",
      () => commands.searchDictionary("q", 10, null),
      { query: "q", limit: 10, cursor: null },
    ],
    [
      "start_microphone_check without a device",
      () => commands.startMicrophoneCheck(null),
      { deviceId: null },
    ],
    [
      "start_dictation without a device",
      () => commands.startDictation(undefined as unknown as null),
      { deviceId: null },
    ],
    [
      "finish_notetaker_close",
      () => commands.finishNotetakerClose(true, 42),
      { quit: true, requestId: 42 },
    ],
    [
      "generate_notetaker_summary",
      () => commands.generateNotetakerSummary("n1", false, 7),
      { id: "n1", replaceEdited: false, expectedRevision: 7 },
    ],
    ["a command without parameters", () => commands.stopDictation(), {}],
  ])("sends %s with its keys", async (_, call, args) => {
    await call();
    expect(fake.calls.at(-1)?.args).toStrictEqual(args);
    expect(Object.keys(fake.calls.at(-1)!.args)).toEqual(Object.keys(args));
  });
});

describe("events", () => {
  it("hears events for any window, or only those addressed to one window", async () => {
    const fake = installFake();
    const any: unknown[] = [];
    const mine: unknown[] = [];
    await events.editorDictationRequest.listen((r) => any.push(r.payload));
    await events.editorDictationRequest.onWindow("hub").listen((r) => mine.push(r.payload));
    const request = (id: string) => ({ kind: "capture", request_id: id, target_id: "t" }) as const;
    fake.deliver("editor-dictation://request", request("1"), "hub");
    fake.deliver("editor-dictation://request", request("2"), "scratchpad");
    fake.deliver("editor-dictation://request", request("3"), null);
    expect(any).toHaveLength(3);
    expect(mine).toEqual([request("1")]);
  });

  it("once hears one delivery and unsubscribes", async () => {
    const fake = installFake();
    const heard: unknown[] = [];
    await events.notetakerChanged.once((r) => heard.push(r.payload));
    fake.deliver("notetaker://changed", { id: "a" });
    fake.deliver("notetaker://changed", { id: "b" });
    expect(heard).toEqual([{ id: "a" }]);
    expect(fake.listenerCount("notetaker://changed")).toBe(0);
  });
});
