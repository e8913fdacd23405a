// The hub's notetaker section: the list of saved meetings with search, the banner of a meeting in
// progress, and the workspace inline in place of the list once a note is opened.
import { useEffect, useRef, useState } from "react";
import type { NotetakerClient } from "../../clients/notetaker";
import { formatClock, formatNoteDate, matchingNotes, notePreview } from "../../notetaker/format";
import { actionIcons } from "../actionIcons";
import { SectionPage, type SectionPageProps } from "../hub/sectionPage";
import "../lists.css";
import { useNotetaker } from "./noteView";
import { NotetakerWorkspace } from "./NotetakerWorkspace";

const CAPTURE_BUSY = ["starting", "recording", "paused", "stopping", "processing"];

export function HubNotetakerSection({ notetaker }: SectionPageProps) {
  if (!notetaker) return <SectionPage label="Corvane Notetaker" heading="Notetaker" />;
  return <Section client={notetaker} />;
}

function Section({ client }: { client: NotetakerClient }) {
  const [store, view] = useNotetaker(client);
  // A note with edits not yet stored reopens straight into the workspace.
  const [inWorkspace, setInWorkspace] = useState(() => {
    const entered = store.snapshot();
    return entered.note !== null && entered.saveStatus !== "saved";
  });
  const [search, setSearch] = useState("");
  const [opening, setOpening] = useState(false);
  const lastOpened = useRef<string | null>(store.snapshot().note?.id ?? null);
  const refocus = useRef(false);
  const list = useRef<HTMLUListElement>(null);

  useEffect(() => void store.initialize(), [store]);
  useEffect(() => {
    if (inWorkspace || !refocus.current) return;
    refocus.current = false;
    const id = lastOpened.current;
    if (id === null) return;
    const rows = list.current?.querySelectorAll<HTMLButtonElement>("button[data-note-id]") ?? [];
    [...rows].find((row) => row.dataset.noteId === id)?.focus();
  });

  const native = view.native;
  const captureBusy =
    CAPTURE_BUSY.includes(native.phase) || native.microphone_active || native.system_audio_active;

  const open = async (action: () => Promise<void>, wanted: string | null, clearSearch: boolean) => {
    setOpening(true);
    await action();
    const after = store.snapshot();
    if (
      after.note !== null &&
      after.error === null &&
      (wanted === null || after.note.id === wanted)
    ) {
      lastOpened.current = after.note.id;
      if (clearSearch) setSearch("");
      setInWorkspace(true);
    }
    setOpening(false);
  };
  const openNote = (id: string) => void open(() => store.select(id), id, false);
  const create = () => void open(() => store.create(), null, true);

  if (inWorkspace) {
    return (
      <section className="section-page notetaker-section" aria-label="Corvane Notetaker">
        <NotetakerWorkspace
          client={client}
          floating={false}
          onBack={() => {
            refocus.current = true;
            setInWorkspace(false);
          }}
        />
      </section>
    );
  }

  const shown = matchingNotes(view.notes, search);
  const createDisabled = captureBusy || opening;
  return (
    <SectionPage label="Corvane Notetaker" heading="Notetaker">
      <div className="notetaker-hub">
        <div className="notetaker-hub-intro">
          <p>Your conversations, thoughts, and follow-ups.</p>
          <button
            type="button"
            className="button primary"
            disabled={createDisabled || view.loading}
            onClick={create}
          >
            New note
          </button>
        </div>
        {captureBusy && native.note_id !== null && (
          <div className="notetaker-banner live" role="status">
            <span className="status-dot" data-lit="true" aria-hidden="true" />
            <span>{native.phase === "paused" ? "Paused meeting" : "Meeting in progress"}</span>
            <button
              type="button"
              className="button"
              disabled={opening}
              onClick={() => native.note_id !== null && openNote(native.note_id)}
            >
              Return to meeting
            </button>
          </div>
        )}
        {view.error !== null && (
          <div className="notetaker-banner error" role="alert">
            Could not complete that note operation. Your saved notes remain on this computer. Try
            again.
          </div>
        )}
        <div className="notetaker-hub-toolbar" role="toolbar" aria-label="All notes">
          <span>
            All notes <span className="count">{view.notes.length}</span>
          </span>
          <label className="list-search">
            {actionIcons.search}
            <input
              type="search"
              aria-label="Search meetings"
              placeholder="Search meetings…"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
          </label>
        </div>
        {view.loading ? (
          <p className="notetaker-hub-empty">Loading your notes…</p>
        ) : shown.length === 0 ? (
          <div className="notetaker-hub-empty">
            {search !== "" ? (
              <>
                <h2>No matching notes</h2>
                <p>Try another title or a phrase from the meeting.</p>
              </>
            ) : (
              <>
                <h2>Make room for the conversation</h2>
                <p>Record a meeting, keep your own thoughts, and come back to what matters.</p>
                <button
                  type="button"
                  className="button primary"
                  disabled={createDisabled}
                  onClick={create}
                >
                  Create a note
                </button>
              </>
            )}
          </div>
        ) : (
          <ul className="list-rows notetaker-rows" aria-label="Saved meetings" ref={list}>
            {shown.map((note) => {
              const title = note.title || "Untitled meeting";
              return (
                <li key={note.id}>
                  <button
                    type="button"
                    className="notetaker-row"
                    data-note-id={note.id}
                    aria-label={`Open ${title}`}
                    disabled={opening || (captureBusy && note.id !== native.note_id)}
                    onClick={() => openNote(note.id)}
                  >
                    <span className="notetaker-row-main">
                      <span className="notetaker-row-title">{title}</span>
                      <span className="notetaker-row-preview">{notePreview(note)}</span>
                    </span>
                    <span className="notetaker-row-meta">
                      <span>{formatNoteDate(note.created_at)}</span>
                      <span>{formatClock(note.duration_ms)}</span>
                      {note.pending_audio_chunks > 0 && (
                        <span className="attention">Audio needs attention</span>
                      )}
                    </span>
                    <span aria-hidden="true">›</span>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </SectionPage>
  );
}
