// The shell's own window command that the hub's page uses: moving the window from its drawn
// title area while the mouse button is down.
import { transport } from "../ipc/transport";

export function startDragging(): Promise<void> {
  return transport()
    .invoke("shell:window.start_dragging", {})
    .then(() => undefined);
}
