// The notetaker window's root view, in its floating form.
import type { NotetakerClient } from "../clients/notetaker";

export function NotetakerWorkspace(_: { client: NotetakerClient; floating: boolean }) {
  return (
    <main className="panel" data-testid="notetaker-workspace">
      <h2>Notes</h2>
    </main>
  );
}
