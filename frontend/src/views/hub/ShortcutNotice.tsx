// The hub's notice while the stored key combination is taken by another application: which one
// it is, and the recording of another, which works as soon as the core has registered it.
import { useStore } from "../../store";
import { takenShortcutText, type TakenShortcutControl } from "../settings/takenShortcut";

export function ShortcutNotice({ control }: { control: TakenShortcutControl }) {
  const state = useStore(control.store);
  if (state.taken === null) return null;
  return (
    <section className="shortcut-notice" aria-label="Shortcut unavailable">
      <p>{takenShortcutText(state.taken)}</p>
      {state.error && <p role="alert">{state.error}</p>}
      <button
        type="button"
        className="button primary"
        aria-pressed={state.capturing}
        disabled={state.saving}
        onClick={() => (state.capturing ? control.stopRecording() : control.record())}
      >
        {state.capturing ? "Press keys…" : "Record another shortcut"}
      </button>
    </section>
  );
}
