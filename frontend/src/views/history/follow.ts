// Following the core's "history://changed": `changed` runs at every event, `ready` once when the
// subscription is in place (or has failed, which only loses the reloads). The answer stops both.
import type { HubClient } from "../../clients/hub";
import type { Unlisten } from "../../ipc/transport";

export function followHistory(
  client: HubClient,
  changed: () => void,
  ready: () => void,
): () => void {
  let live = true;
  let unlisten: Unlisten | null = null;
  void client
    .listenHistoryChanged(() => live && changed())
    .then((listening) => {
      if (listening.status === "ok") {
        if (live) unlisten = listening.data;
        else listening.data();
      }
      if (live) ready();
    });
  return () => {
    live = false;
    unlisten?.();
  };
}
