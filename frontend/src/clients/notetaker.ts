// The notetaker's client: every operation resolves to a result whose failure is a CommandError
// (src/clients/commandError.ts) with the code of the command's vocabulary, or "transport".
import { commands } from "../bindings/commands";
import { events } from "../bindings/events";
import type * as T from "../bindings/types";
import { commandRunner, type ClientFailureCode } from "./commandError";

const runner = commandRunner("Notetaker");
const { run, runVoid, attempt } = runner;

// A failure the notetaker names itself, with a code of its own or one an event carried.
export const notetakerFailure = runner.failure;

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
  microphonePermission() {
    return attempt(
      "read microphone permission",
      async () => (await commands.getPermissionSnapshot()).microphone,
    );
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
    return attempt("listen capture", () =>
      events.notetakerState.listen((r) => callback(r.payload)),
    );
  }
  listenChange(callback: (id: string) => void) {
    return attempt("listen note", () =>
      events.notetakerChanged.listen((r) => callback(r.payload.id)),
    );
  }
  listenClose(callback: (request: T.NotetakerCloseRequest) => void) {
    return attempt("listen close", () =>
      events.notetakerCloseRequest.listen((r) => callback(r.payload)),
    );
  }
  listenActionError(callback: (code: T.NotetakerError) => void) {
    return attempt("listen native actions", () =>
      events.notetakerActionError.listen((r) => callback(r.payload)),
    );
  }
}

export type NotetakerClientCode = ClientFailureCode<NotetakerClient>;
