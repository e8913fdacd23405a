// The scratchpad window's client: every operation resolves, to {status: "ok", data} or to
// {status: "error", error: ScratchpadFailure}, whose cause is the command's error code or what was
// thrown.
import { commands } from "../bindings/commands";
import { events } from "../bindings/events";
import { err, ok, type Result } from "../bindings/result";
import type * as T from "../bindings/types";
import type { Unlisten } from "../ipc/transport";

export interface ScratchpadFailure {
  _tag: "ScratchpadFailure";
  operation: string;
  cause: unknown;
  message: string;
}

export function scratchpadFailure(operation: string, cause: unknown): ScratchpadFailure {
  return {
    _tag: "ScratchpadFailure",
    operation,
    cause,
    message: `Scratchpad could not complete ${operation}`,
  };
}

export type ScratchpadResult<V> = Result<V, ScratchpadFailure>;

async function run<V>(
  operation: string,
  call: () => Promise<Result<V, string>>,
): Promise<ScratchpadResult<V>> {
  try {
    const result = await call();
    return result.status === "ok"
      ? ok(result.data)
      : err(scratchpadFailure(operation, result.error));
  } catch (error) {
    return err(scratchpadFailure(operation, error));
  }
}

async function runVoid(
  operation: string,
  call: () => Promise<Result<unknown, string>>,
): Promise<ScratchpadResult<undefined>> {
  const result = await run(operation, call);
  return result.status === "ok" ? ok(undefined) : result;
}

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
  async listenCloseRequest(callback: (quit: boolean) => void): Promise<ScratchpadResult<Unlisten>> {
    try {
      return ok(await events.scratchpadCloseRequest.listen((r) => callback(r.payload)));
    } catch (error) {
      return err(scratchpadFailure("listen for close", error));
    }
  }
}
