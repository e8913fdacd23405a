// The scratchpad window's client: every operation resolves to a result whose failure is a
// CommandError (src/clients/commandError.ts) with the code of the command's vocabulary, or
// "transport".
import { commands } from "../bindings/commands";
import { events } from "../bindings/events";
import type * as T from "../bindings/types";
import { commandRunner, type ClientFailureCode, type CommandError } from "./commandError";

const { run, runVoid, attempt } = commandRunner("Scratchpad");

export class ScratchpadClient {
  listNotes() {
    return run("load notes", () => commands.listScratchpadNotes());
  }
  saveNote(input: T.ScratchpadNoteInput) {
    return run("save note", () => commands.saveScratchpadNote(input));
  }
  deleteNote(id: string) {
    return runVoid("delete note", () => commands.deleteScratchpadNote(id));
  }
  copy(text: string, html: string) {
    return runVoid("copy note", () => commands.copyScratchpadNote(text, html));
  }
  ready() {
    return runVoid("open window", () => commands.readyScratchpad());
  }
  finishClose(quit: boolean) {
    return runVoid("close window", () => commands.finishScratchpadClose(quit));
  }
  expand() {
    return runVoid("resize window", () => commands.expandScratchpad());
  }
  listenCloseRequest(callback: (quit: boolean) => void) {
    return attempt("listen for close", () =>
      events.scratchpadCloseRequest.listen((r) => callback(r.payload)),
    );
  }
}

export type ScratchpadFailure = CommandError<ClientFailureCode<ScratchpadClient>>;
