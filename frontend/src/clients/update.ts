// The hub's update client over the shell's updater and process commands, which only the hub may
// call. Every failure, of the command or of the call, is an UpdateFailure naming the operation
// and, where the updater said, what failed.
import { err, ok, type Result } from "../bindings/result";
import { transport } from "../ipc/transport";

export interface UpdateFailure {
  _tag: "UpdateFailure";
  operation: string;
  // The updater's sentence of what failed ("the update server cannot be reached"), when it gave
  // one.
  reason?: string;
  // This build has no update source to ask: nothing failed, and asking again will not help.
  notSetUp?: true;
}

// What the shell's updater answers a check when the build names no update source.
export const NOT_SET_UP = "not_set_up";

export type UpdateResult<V> = Result<V, UpdateFailure>;

// What a download reports, in order: started (with the package's length when the server gave
// one), progress once per piece received, finished once the package is in.
export type DownloadEvent =
  | { status: "started"; totalBytes: number | null }
  | { status: "progress"; chunkBytes: number }
  | { status: "finished" };

// An update on offer, held by the shell until it is disposed.
export interface UpdateHandle {
  version: string;
  downloadAndInstall(onProgress: (event: DownloadEvent) => void): Promise<UpdateResult<undefined>>;
  dispose(): Promise<UpdateResult<undefined>>;
}

export const CHECK_TIMEOUT_MS = 15000;
export const DOWNLOAD_EVENT = "updater://download";

interface OfferReply {
  rid: number;
  version: string;
}

interface DownloadPayload {
  rid: number;
  status: "started" | "progress" | "finished";
  total_bytes?: number | null;
  chunk_bytes?: number;
}

// The check's own time limit, as a reason the page can name.
class TimeoutError extends Error {}

async function run<V>(operation: string, call: () => Promise<V>): Promise<UpdateResult<V>> {
  try {
    return ok(await call());
  } catch (error: unknown) {
    if (error === NOT_SET_UP) return err({ _tag: "UpdateFailure", operation, notSetUp: true });
    const reason =
      typeof error === "string" ? error : error instanceof TimeoutError ? error.message : undefined;
    return err({ _tag: "UpdateFailure", operation, ...(reason ? { reason } : {}) });
  }
}

function handleFor(offer: OfferReply): UpdateHandle {
  return {
    version: offer.version,
    downloadAndInstall(onProgress) {
      return run("install", async () => {
        const stop = await transport().listen(DOWNLOAD_EVENT, ({ payload }) => {
          const event = payload as DownloadPayload;
          if (event.rid !== offer.rid) return;
          if (event.status === "started")
            onProgress({ status: "started", totalBytes: event.total_bytes ?? null });
          else if (event.status === "progress")
            onProgress({ status: "progress", chunkBytes: event.chunk_bytes ?? 0 });
          else onProgress({ status: "finished" });
        });
        try {
          await transport().invoke("shell:updater.download_and_install", { rid: offer.rid });
        } finally {
          stop();
        }
        return undefined;
      });
    },
    dispose() {
      return run("dispose", async () => {
        await transport().invoke("shell:resources.close", { rid: offer.rid });
        return undefined;
      });
    },
  };
}

export class UpdateClient {
  // The update on offer, or null when there is none; a check that takes longer than 15000 ms
  // fails, and the handle it may still bring is released.
  check(): Promise<UpdateResult<UpdateHandle | null>> {
    return run("check", async () => {
      let timedOut = false;
      const reply = transport()
        .invoke("shell:updater.check", { timeout: CHECK_TIMEOUT_MS })
        .then((answer) => {
          const offer = (answer as OfferReply | null) ?? null;
          if (timedOut && offer) void handleFor(offer).dispose();
          return offer;
        });
      // A late failure after the time limit has nobody waiting for it.
      reply.catch(() => undefined);
      let timer: ReturnType<typeof setTimeout> | undefined;
      const limit = new Promise<never>((_, reject) => {
        timer = setTimeout(() => {
          timedOut = true;
          reject(
            new TimeoutError(
              `the update server did not answer within ${CHECK_TIMEOUT_MS / 1000} seconds`,
            ),
          );
        }, CHECK_TIMEOUT_MS);
      });
      try {
        const offer = await Promise.race([reply, limit]);
        return offer ? handleFor(offer) : null;
      } finally {
        clearTimeout(timer);
      }
    });
  }

  relaunch(): Promise<UpdateResult<undefined>> {
    return run("relaunch", async () => {
      await transport().invoke("shell:process.restart", {});
      return undefined;
    });
  }
}
