// The meeting note editor: title, the three tabs, the capture controls with the consent dialog,
// recovery of audio waiting for transcription, summary generation, copying and deletion. The
// notetaker window shows it floating, with its notes list beside it; the hub shows it inline in
// its notetaker section. Everything goes through the page's notetaker store; what each part shows
// lives in a file of its own beside this one.
import { useEffect, useState } from "react";
import type { NotetakerNote } from "../../bindings/types";
import type { NotetakerClient } from "../../clients/notetaker";
import { formatNoteDate, transcriptText } from "../../notetaker/format";
import type { SaveStatus } from "../../notetaker/notetakerStore";
import { AVAILABILITY_TEXTS, AVAILABILITY_UNKNOWN } from "../../notetaker/texts";
import { CaptureFooter } from "./CaptureFooter";
import { NoteBanners } from "./NoteBanners";
import { NotesList } from "./NotesList";
import { NoteTabs } from "./NoteTabs";
import { NoteToolbar } from "./NoteToolbar";
import { derive, dragWindow, useNotetaker, type Tab } from "./noteView";
import { PendingAudio } from "./PendingAudio";
import { WorkspaceDialog, type DialogKind } from "./WorkspaceDialog";
import "./notetaker.css";

const SAVE_TEXTS: Record<SaveStatus, string> = {
  saved: "Saved locally",
  saving: "Saving…",
  failed: "Not saved",
  dirty: "Unsaved edits",
};

export interface NotetakerWorkspaceProps {
  client: NotetakerClient;
  floating: boolean;
  // Inline mode: back to the hub's list of notes.
  onBack?: () => void;
}

export function NotetakerWorkspace({ client, floating, onBack }: NotetakerWorkspaceProps) {
  const [store, view] = useNotetaker(client);
  const d = derive(view);
  const { note } = view;
  const [tab, setTab] = useState<Tab>("My thoughts");
  const [dialog, setDialog] = useState<DialogKind | null>(null);
  const [editingSummary, setEditingSummary] = useState<string | null>(null);
  const [replaceRevision, setReplaceRevision] = useState(-1);
  const [listShown, setListShown] = useState(false);

  useEffect(() => {
    void store.initialize();
    void store.refreshSummaryAvailability();
    const focused = () => void store.refreshSummaryAvailability();
    window.addEventListener("focus", focused);
    return () => window.removeEventListener("focus", focused);
  }, [store]);

  const availability = view.summaryAvailability;
  const summaryNotice =
    availability !== null && availability !== "available"
      ? AVAILABILITY_TEXTS[availability]
      : !view.loading && !view.summaryChecking && availability === null
        ? AVAILABILITY_UNKNOWN
        : null;
  const summaryError = d.errorCode?.startsWith("summary_") ?? false;
  const summaryLocked = d.busy || d.otherNoteCurrent || note?.summary_status === "generating";
  const editing = note !== null && editingSummary === note.id;

  const generate = async () => {
    if (!note) return;
    if (note.summary_edited) {
      // The revision that the replacement may overwrite is the one holding the user's edits.
      if (!(await store.flush())) return;
      setReplaceRevision(store.note()?.revision ?? -1);
      setDialog("replace");
      return;
    }
    setEditingSummary(null);
    // The store reads the revision once the edits are stored.
    void store.generate(false);
  };

  const confirm = async (kind: DialogKind) => {
    setDialog(null);
    if (kind === "setup") return store.start();
    if (kind === "discard") return store.discardAudio();
    if (kind === "replace") {
      setEditingSummary(null);
      return store.generate(true, replaceRevision);
    }
    if ((await store.delete()) && store.note() === null) {
      if (floating) setListShown(true);
      else onBack?.();
    }
  };

  const tabText = (shown: NotetakerNote) =>
    tab === "My thoughts"
      ? shown.thoughts
      : tab === "Transcript"
        ? transcriptText(shown.segments)
        : shown.summary;

  return (
    <div
      className={`notetaker-workspace ${floating ? "floating" : "inline"}`}
      data-testid="notetaker-workspace"
      data-dictation-document={note?.id ?? ""}
      aria-busy={view.closing}
      inert={view.closing}
    >
      {floating && (
        <div
          className="notetaker-drag"
          title="Drag to move note"
          data-drag-region=""
          onMouseDown={dragWindow}
        />
      )}
      <div className="notetaker-body">
        {floating && listShown && (
          <NotesList
            view={view}
            busy={d.busy}
            otherNoteCurrent={d.otherNoteCurrent}
            onCreate={() => void store.create()}
            onChoose={(id) => {
              setListShown(false);
              void store.select(id);
            }}
          />
        )}
        <div className="notetaker-editor">
          <NoteToolbar
            store={store}
            note={note}
            d={d}
            floating={floating}
            listShown={listShown}
            onList={() => setListShown((shown) => !shown)}
            onBack={onBack}
            summaryShown={tab === "Summary"}
            editing={editing}
            summaryLocked={summaryLocked}
            onEditSummary={() => setEditingSummary(editing ? null : (note?.id ?? null))}
            onDelete={() => setDialog("delete")}
            shownText={tabText}
          />
          {note === null ? (
            <div className="notetaker-home">
              <h1>Notetaker</h1>
              <p>
                Record microphone and system audio. Keep the transcript, add your thoughts, and
                generate a summary on this computer.
              </p>
              <button
                type="button"
                className="button primary"
                disabled={view.loading || d.busy || d.otherNoteCurrent}
                onClick={() => void store.create()}
              >
                Create a note
              </button>
            </div>
          ) : (
            <>
              <div className="notetaker-heading">
                <input
                  className="notetaker-title"
                  aria-label="Meeting title"
                  value={note.title}
                  onChange={(event) => store.editTitle(event.target.value)}
                />
                <p
                  className="notetaker-meta"
                  data-drag-region={floating ? "" : undefined}
                  onMouseDown={floating ? dragWindow : undefined}
                >
                  {formatNoteDate(note.created_at)} · {SAVE_TEXTS[view.saveStatus]}
                </p>
              </div>
              <NoteBanners
                store={store}
                view={view}
                d={d}
                summaryNotice={summaryNotice}
                summaryError={summaryError}
              />
              <NoteTabs
                note={note}
                tab={tab}
                onTab={setTab}
                recording={d.recording}
                editing={editing}
                summaryLocked={summaryLocked}
                summaryError={summaryError}
                summaryNotice={summaryNotice}
                store={store}
              />
              <PendingAudio
                store={store}
                note={note}
                d={d}
                onDiscard={() => setDialog("discard")}
              />
              <CaptureFooter
                store={store}
                view={view}
                note={note}
                d={d}
                summaryShown={tab === "Summary"}
                summaryLocked={summaryLocked}
                onGenerate={() => void generate()}
                onStart={() => setDialog("setup")}
              />
            </>
          )}
        </div>
      </div>
      {dialog !== null && !view.closing && (
        <WorkspaceDialog
          kind={dialog}
          onCancel={() => setDialog(null)}
          onConfirm={() => void confirm(dialog)}
        />
      )}
    </div>
  );
}
