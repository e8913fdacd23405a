// The scratchpad window's root view.
import type { ScratchpadClient } from "../clients/scratchpad";

export function ScratchpadWindow(_: { client: ScratchpadClient }) {
  return (
    <main className="panel" data-testid="scratchpad-window">
      <h2>Scratchpad</h2>
    </main>
  );
}
