// The notetaker's client: every operation resolves, to {status: "ok", data} or to
// {status: "error", error: NotetakerClientError}; a call that failed in transport has the code
// "transport" and keeps what was thrown as its cause.
import { commands } from "../bindings/commands";
import { events } from "../bindings/events";
import { err, ok, type Result } from "../bindings/result";
import type * as T from "../bindings/types";
import type { Unlisten } from "../ipc/transport";

export class NotetakerClientError extends Error {
  readonly operation: string;
  readonly code: string;
  readonly cause: unknown;

  constructor(operation: string, code: string, cause?: unknown) {
    super(`Notetaker could not complete ${operation}`);
    this.name = "NotetakerClientError";
    this.operation = operation;
    this.code = code;
    this.cause = cause;
  }
}

export type NotetakerResult<V> = Result<V, NotetakerClientError>;

async function run<V>(
  operation: string,
  call: () => Promise<Result<V, string>>,
): Promise<NotetakerResult<V>> {
  try {
    const result = await call();
    if (result.status === "error")
      return err(new NotetakerClientError(operation, String(result.error)));
    return ok(result.data);
  } catch (error) {
    return err(new NotetakerClientError(operation, "transport", error));
  }
}

async function runVoid(
  operation: string,
  call: () => Promise<Result<unknown, string>>,
): Promise<NotetakerResult<undefined>> {
  const result = await run(operation, call);
  return result.status === "ok" ? ok(undefined) : result;
}

async function subscribe(
  operation: string,
  listen: () => Promise<Unlisten>,
): Promise<NotetakerResult<Unlisten>> {
  try {
    return ok(await listen());
  } catch (error) {
    return err(new NotetakerClientError(operation, "transport", error));
  }
}

export class NotetakerClient {
  summaryAvailability() {
    return run("check summary availability", () => commands.getNotetakerSummaryAvailability());
  }
  snapshot() {
    return run("load capture state", () => commands.getNotetakerSnapshot());
  }
  list(query: string) {
    return run("search notes", () => commands.listNotetakerNotes(query));
  }
  create() {
    return run("create note", () => commands.createNotetakerNote());
  }
  get(id: string) {
    return run("load note", () => commands.getNotetakerNote(id));
  }
  select(id: string) {
    return run("select note", () => commands.selectNotetakerNote(id));
  }
  open(id: string) {
    return run("open note", () => commands.openNotetakerNote(id));
  }
  save(input: T.NotetakerNoteInput) {
    return run("save note", () => commands.saveNotetakerNote(input));
  }
  delete(id: string) {
    return runVoid("delete note", () => commands.deleteNotetakerNote(id));
  }
  start(id: string) {
    return run("start recording", () => commands.startNotetakerNote(id));
  }
  pause() {
    return run("pause recording", () => commands.pauseNotetakerNote());
  }
  stop() {
    return run("stop recording", () => commands.stopNotetakerNote());
  }
  retry(id: string) {
    return run("retry transcription", () => commands.retryNotetakerTranscription(id));
  }
  discard(id: string) {
    return runVoid("discard pending audio", () => commands.discardNotetakerAudio(id));
  }
  generate(id: string, replaceEdited: boolean, expectedRevision: number) {
    return run("generate summary", () =>
      commands.generateNotetakerSummary(id, replaceEdited, expectedRevision),
    );
  }
  copy(text: string) {
    return runVoid("copy", () => commands.copyText(text));
  }
  async microphonePermission(): Promise<NotetakerResult<T.PermissionState>> {
    try {
      return ok((await commands.getPermissionSnapshot()).microphone);
    } catch (error) {
      return err(new NotetakerClientError("read microphone permission", "transport", error));
    }
  }
  requestMicrophone() {
    return runVoid("request microphone", () => commands.requestSystemPermission("microphone"));
  }
  openAudioSettings() {
    return runVoid("open audio settings", () => commands.openNotetakerAudioSettings());
  }
  ready() {
    return runVoid("register window", () => commands.readyNotetaker());
  }
  finishClose(request: T.NotetakerCloseRequest) {
    return runVoid("finish close", () =>
      commands.finishNotetakerClose(request.quit, request.request_id),
    );
  }
  cancelClose(requestId: number) {
    return runVoid("cancel close", () => commands.cancelNotetakerClose(requestId));
  }
  listenState(callback: (snapshot: T.NotetakerSnapshot) => void) {
    return subscribe("listen capture", () =>
      events.notetakerState.listen((r) => callback(r.payload)),
    );
  }
  listenChange(callback: (id: string) => void) {
    return subscribe("listen note", () =>
      events.notetakerChanged.listen((r) => callback(r.payload.id)),
    );
  }
  listenClose(callback: (request: T.NotetakerCloseRequest) => void) {
    return subscribe("listen close", () =>
      events.notetakerCloseRequest.listen((r) => callback(r.payload)),
    );
  }
  listenActionError(callback: (code: T.NotetakerError) => void) {
    return subscribe("listen native actions", () =>
      events.notetakerActionError.listen((r) => callback(r.payload)),
    );
  }
}
