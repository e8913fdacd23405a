// The hub's update client over the shell's updater and process commands, which only the hub may
// call. Every failure, of the command or of the call, is an UpdateFailure naming the operation.
import { transport } from "../ipc/transport";

export interface UpdateFailure {
  _tag: "UpdateFailure";
  operation: string;
}

export type UpdateResult<V> = { status: "ok"; value: V } | { status: "error"; error: UpdateFailure };

async function run<V>(operation: string, call: () => Promise<V>): Promise<UpdateResult<V>> {
  try {
    return { status: "ok", value: await call() };
  } catch {
    return { status: "error", error: { _tag: "UpdateFailure", operation } };
  }
}

export class UpdateClient {
  // The newer version on offer, or null when there is none.
  check(): Promise<UpdateResult<{ version: string } | null>> {
    return run("check", async () => {
      const reply = await transport().invoke("shell:updater.check", { timeout: 15000 });
      return (reply as { version: string } | null) ?? null;
    });
  }

  relaunch(): Promise<UpdateResult<undefined>> {
    return run("relaunch", async () => {
      await transport().invoke("shell:process.restart", {});
      return undefined;
    });
  }
}
