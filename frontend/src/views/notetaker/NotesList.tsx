// The floating window's list of notes beside the editor, with its search and New note.
import { useState } from "react";
import { formatNoteDate, matchingNotes } from "../../notetaker/format";
import type { NotetakerView } from "../../notetaker/notetakerStore";
import { Initial } from "../hub/icons";

export function NotesList({
  view,
  busy,
  otherNoteCurrent,
  onCreate,
  onChoose,
}: {
  view: NotetakerView;
  busy: boolean;
  otherNoteCurrent: boolean;
  onCreate: () => void;
  onChoose: (id: string) => void;
}) {
  const [search, setSearch] = useState("");
  const shown = matchingNotes(view.notes, search);
  return (
    <nav className="notetaker-list" aria-label="Notes">
      <div className="notetaker-list-head">
        <span className="wordmark" role="img" aria-label="Corvane">
          <Initial />
        </span>
        <button
          type="button"
          className="button"
          disabled={busy || otherNoteCurrent}
          onClick={onCreate}
        >
          New note
        </button>
      </div>
      <input
        className="text-field notetaker-search"
        type="search"
        aria-label="Search notes"
        placeholder="Search notes…"
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      {!view.loading && shown.length === 0 ? (
        <p className="notetaker-list-empty">
          {search !== "" ? "No matching notes." : "Your meeting notes stay on this computer."}
        </p>
      ) : (
        <ul>
          {shown.map((listed) => (
            <li key={listed.id}>
              <button
                type="button"
                aria-current={listed.id === view.note?.id ? "true" : undefined}
                disabled={busy && listed.id !== view.native.note_id}
                onClick={() => onChoose(listed.id)}
              >
                <span className="notetaker-list-title">{listed.title || "Untitled"}</span>
                <span className="notetaker-list-date">{formatNoteDate(listed.created_at)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </nav>
  );
}
