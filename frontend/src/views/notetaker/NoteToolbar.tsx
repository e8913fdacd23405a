// The note editor's toolbar: the way to the notes (the floating window's list, the hub's list of
// notes), and for an open note editing its summary, deleting it, copying it and the window it is
// shown in.
import { markdownExport } from "../../notetaker/format";
import type { NotetakerNote } from "../../bindings/types";
import type { NotetakerStore } from "../../notetaker/notetakerStore";
import type { Derived } from "./noteView";

export function NoteToolbar({
  store,
  note,
  d,
  floating,
  listShown,
  onList,
  onBack,
  summaryShown,
  editing,
  summaryLocked,
  onEditSummary,
  onDelete,
  shownText,
}: {
  store: NotetakerStore;
  note: NotetakerNote | null;
  d: Derived;
  floating: boolean;
  listShown: boolean;
  onList: () => void;
  onBack?: () => void;
  summaryShown: boolean;
  editing: boolean;
  summaryLocked: boolean;
  onEditSummary: () => void;
  onDelete: () => void;
  // What Copy copies: the text of the tab shown.
  shownText: (note: NotetakerNote) => string;
}) {
  return (
    <div className="notetaker-toolbar">
      {(note !== null || floating) &&
        (floating ? (
          <button type="button" className="tool-button" aria-expanded={listShown} onClick={onList}>
            Notes
          </button>
        ) : (
          <button
            type="button"
            className="tool-button"
            onClick={async () => {
              if (await store.flush()) onBack?.();
            }}
          >
            ‹ All notes
          </button>
        ))}
      <span className="notetaker-toolbar-gap" />
      {note !== null && (
        <>
          {summaryShown && (note.summary !== "" || editing) && (
            <button
              type="button"
              className="tool-button"
              disabled={summaryLocked}
              onClick={onEditSummary}
            >
              {editing ? "Done editing" : "Edit summary"}
            </button>
          )}
          <button
            type="button"
            className="tool-button"
            disabled={d.busy || d.otherNoteCurrent}
            onClick={onDelete}
          >
            Delete note
          </button>
          <button
            type="button"
            className="tool-button"
            onClick={() => void store.copy(markdownExport(note))}
          >
            Copy Markdown
          </button>
          <button
            type="button"
            className="tool-button"
            onClick={() => void store.copy(shownText(note))}
          >
            Copy
          </button>
          {floating ? (
            <button type="button" className="tool-button" onClick={() => void store.hide()}>
              Hide note
            </button>
          ) : (
            <button type="button" className="tool-button" onClick={() => void store.openPanel()}>
              Open panel
            </button>
          )}
        </>
      )}
    </div>
  );
}
