// The meeting note editor: title, the three tabs, the capture controls with the consent dialog,
// recovery of audio waiting for transcription, summary generation, copying and deletion. The
// notetaker window shows it floating, with its notes list beside it; the hub shows it inline in
// its notetaker section. Everything goes through the page's notetaker store.
import {
  useEffect,
  useId,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent,
} from "react";
import type { NotetakerNote, NotetakerPhase } from "../../bindings/types";
import type { NotetakerClient } from "../../clients/notetaker";
import { startDragging } from "../../clients/shellWindow";
import {
  formatClock,
  formatNoteDate,
  markdownExport,
  matchingNotes,
  sourceLabel,
  summaryBlocks,
  transcriptText,
} from "../../notetaker/format";
import {
  notetakerStoreFor,
  type NotetakerStore,
  type NotetakerView,
  type SaveStatus,
} from "../../notetaker/notetakerStore";
import {
  AVAILABILITY_TEXTS,
  AVAILABILITY_UNKNOWN,
  CAPTURE_ATTENTION,
  errorText,
} from "../../notetaker/texts";
import { Initial } from "../hub/icons";
import { Modal } from "../Modal";
import "./notetaker.css";

export function useNotetaker(client: NotetakerClient): [NotetakerStore, NotetakerView] {
  const store = notetakerStoreFor(client);
  return [store, useSyncExternalStore(store.subscribe, store.snapshot, store.snapshot)];
}

const BUSY_PHASES: NotetakerPhase[] = ["starting", "recording", "stopping", "processing", "paused"];

// What every notetaker view derives from the store's view.
export function derive(view: NotetakerView) {
  const { note, native } = view;
  const captureLive = native.microphone_active || native.system_audio_active;
  const otherNoteCurrent = note !== null && native.note_id !== null && native.note_id !== note.id;
  const pendingAudio = (note?.pending_audio_chunks ?? 0) > 0;
  return {
    captureLive,
    otherNoteCurrent,
    currentTitle: view.notes.find((n) => n.id === native.note_id)?.title ?? "another note",
    busy: BUSY_PHASES.includes(native.phase) || captureLive,
    recording: native.phase === "recording",
    pendingAudio,
    transcribingPending:
      pendingAudio &&
      !otherNoteCurrent &&
      ["recording", "stopping", "processing"].includes(native.phase),
    errorCode: view.error?.code ?? native.error,
  };
}

const TABS = ["My thoughts", "Transcript", "Summary"] as const;
type Tab = (typeof TABS)[number];
type DialogKind = "setup" | "replace" | "discard" | "delete";

const SAVE_TEXTS: Record<SaveStatus, string> = {
  saved: "Saved locally",
  saving: "Saving…",
  failed: "Not saved",
  dirty: "Unsaved edits",
};

const DIALOGS: Record<DialogKind, { title: string; text: string; confirm: string }> = {
  setup: {
    title: "Microphone and system audio",
    text: "Ask participants for consent before recording. Both audio sources are processed locally. Use headphones to reduce duplicate speech; echo cancellation is not guaranteed. Audio is deleted after its transcript is saved. Failed chunks remain for retry. The microphone must be available and not muted in Sound settings.",
    confirm: "Start recording",
  },
  replace: {
    title: "Replace your edited summary?",
    text: "A new local summary will replace your edits only when generation succeeds. Your transcript and thoughts stay saved.",
    confirm: "Replace summary",
  },
  discard: {
    title: "Discard pending audio?",
    text: "This removes audio that has not been transcribed. Missing speech cannot be restored. Saved transcript and thoughts stay.",
    confirm: "Discard audio",
  },
  delete: {
    title: "Delete this note?",
    text: "This permanently removes the note and all of its pending audio from this computer.",
    confirm: "Delete note",
  },
};

const FOLLOW_DISTANCE_PX = 40;

function statusLine(view: NotetakerView, d: ReturnType<typeof derive>): string {
  const phase = view.native.phase;
  if (d.recording) return d.otherNoteCurrent ? "Recording another note" : "Recording";
  if (phase === "paused") return "Paused";
  if (phase === "starting") return "Starting…";
  if (phase === "stopping" || phase === "processing") {
    return view.note?.summary_status === "generating"
      ? "Generating summary…"
      : "Processing speech…";
  }
  return d.captureLive ? "Capture needs attention" : "Not recording";
}

function dragWindow(event: { button: number }) {
  if (event.button === 0) startDragging().catch(() => undefined);
}

export interface NotetakerWorkspaceProps {
  client: NotetakerClient;
  floating: boolean;
  // Inline mode: back to the hub's list of notes.
  onBack?: () => void;
}

export function NotetakerWorkspace({ client, floating, onBack }: NotetakerWorkspaceProps) {
  const [store, view] = useNotetaker(client);
  const d = derive(view);
  const { note, native } = view;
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
          <div className="notetaker-toolbar">
            {(note !== null || floating) &&
              (floating ? (
                <button
                  type="button"
                  className="tool-button"
                  aria-expanded={listShown}
                  onClick={() => setListShown((shown) => !shown)}
                >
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
                {tab === "Summary" && (note.summary !== "" || editing) && (
                  <button
                    type="button"
                    className="tool-button"
                    disabled={summaryLocked}
                    onClick={() => setEditingSummary(editing ? null : note.id)}
                  >
                    {editing ? "Done editing" : "Edit summary"}
                  </button>
                )}
                <button
                  type="button"
                  className="tool-button"
                  disabled={d.busy || d.otherNoteCurrent}
                  onClick={() => setDialog("delete")}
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
                  onClick={() => void store.copy(tabText(note))}
                >
                  Copy
                </button>
                {floating ? (
                  <button type="button" className="tool-button" onClick={() => void store.hide()}>
                    Hide note
                  </button>
                ) : (
                  <button
                    type="button"
                    className="tool-button"
                    onClick={() => void store.openPanel()}
                  >
                    Open panel
                  </button>
                )}
              </>
            )}
          </div>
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
              <Banners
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
              {d.pendingAudio &&
                (d.transcribingPending ? (
                  <p className="notetaker-pending" role="status">
                    Transcribing saved audio
                  </p>
                ) : (
                  <div className="notetaker-pending">
                    <span>
                      {note.pending_audio_chunks} audio chunk
                      {note.pending_audio_chunks === 1 ? "" : "s"} waiting for transcription.
                    </span>
                    <button
                      type="button"
                      className="button"
                      disabled={d.busy || d.otherNoteCurrent}
                      onClick={() => void store.retryAudio()}
                    >
                      Retry transcription
                    </button>
                    <button
                      type="button"
                      className="button"
                      disabled={d.busy || d.otherNoteCurrent}
                      onClick={() => setDialog("discard")}
                    >
                      Discard audio
                    </button>
                  </div>
                ))}
              <footer className="notetaker-footer">
                <div className="notetaker-status">
                  <span className="status-dot" data-lit={d.recording} aria-hidden="true" />
                  <span>{statusLine(view, d)}</span>
                  <span className="notetaker-time">
                    {formatClock(d.recording || d.busy ? native.elapsed_ms : note.duration_ms)}
                  </span>
                  {d.captureLive && (
                    <span className="notetaker-sources">
                      Mic {native.microphone_active ? "connected" : "off"} · System audio{" "}
                      {native.system_audio_active ? "connected" : "off"}
                    </span>
                  )}
                </div>
                <div className="notetaker-actions">
                  {view.copied && (
                    <span className="notetaker-copied" role="status">
                      Copied
                    </span>
                  )}
                  {tab === "Summary" && (
                    <button
                      type="button"
                      className="button primary"
                      disabled={
                        summaryLocked ||
                        availability !== "available" ||
                        d.pendingAudio ||
                        !hasSpeech(note)
                      }
                      onClick={() => void generate()}
                    >
                      {note.summary !== ""
                        ? "Regenerate summary"
                        : note.summary_status === "failed" || note.summary_status === "unavailable"
                          ? "Retry summary"
                          : "Generate summary"}
                    </button>
                  )}
                  {d.recording && (
                    <button type="button" className="button" onClick={() => void store.pause()}>
                      Pause
                    </button>
                  )}
                  {(d.captureLive ||
                    ["recording", "paused", "starting"].includes(native.phase)) && (
                    <button type="button" className="button" onClick={() => void store.stop()}>
                      Stop
                    </button>
                  )}
                  {!d.captureLive &&
                    !["recording", "starting", "stopping", "processing"].includes(native.phase) && (
                      <button
                        type="button"
                        className={`button ${tab === "Summary" ? "" : "primary"}`}
                        disabled={d.pendingAudio || d.otherNoteCurrent}
                        onClick={() => setDialog("setup")}
                      >
                        {note.duration_ms > 0 ||
                        note.segments.length > 0 ||
                        native.phase === "paused"
                          ? "Resume"
                          : "Start recording"}
                      </button>
                    )}
                </div>
              </footer>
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

function hasSpeech(note: NotetakerNote): boolean {
  return note.segments.some((s) => s.source !== "gap" && s.text.trim() !== "");
}

function NotesList({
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

function Banners({
  store,
  view,
  d,
  summaryNotice,
  summaryError,
}: {
  store: NotetakerStore;
  view: NotetakerView;
  d: ReturnType<typeof derive>;
  summaryNotice: string | null;
  summaryError: boolean;
}) {
  const code = d.errorCode;
  const checkAgain = (
    <button
      type="button"
      className="button"
      disabled={view.summaryChecking}
      onClick={() => void store.refreshSummaryAvailability()}
    >
      Check again
    </button>
  );
  return (
    <>
      {summaryNotice !== null && !summaryError && (
        <div className="notetaker-banner" role="status">
          <span>{summaryNotice} You can record and keep your transcript without a summary.</span>
          {checkAgain}
        </div>
      )}
      {d.otherNoteCurrent && (
        <div className="notetaker-banner" role="status">
          <span>
            {d.recording
              ? `Recording ${d.currentTitle}.`
              : `Another window opened ${d.currentTitle}.`}{" "}
            Your retained edits to {view.note?.title} stay here. Retry saving to open the selected
            note.
          </span>
        </div>
      )}
      {code !== null && (
        <div className="notetaker-banner error" role="alert">
          <span>
            {d.captureLive && view.native.phase === "error" ? CAPTURE_ATTENTION : errorText(code)}
          </span>
          {summaryError && view.summaryAvailability !== "available" && checkAgain}
          {code === "audio_cleanup_failed" && (
            <button
              type="button"
              className="button"
              disabled={d.busy || d.otherNoteCurrent}
              onClick={() => void store.retryAudio()}
            >
              Retry cleanup
            </button>
          )}
          {view.saveStatus === "failed" && (
            <button type="button" className="button" onClick={() => void store.retrySave()}>
              Retry saving
            </button>
          )}
          {code === "microphone_denied" && (
            <button type="button" className="button" onClick={() => void store.requestMicrophone()}>
              Request microphone access
            </button>
          )}
          {code === "system_audio_denied" && (
            <button type="button" className="button" onClick={() => void store.openAudioSettings()}>
              Open audio settings
            </button>
          )}
        </div>
      )}
    </>
  );
}

function NoteTabs({
  note,
  tab,
  onTab,
  recording,
  editing,
  summaryLocked,
  summaryError,
  summaryNotice,
  store,
}: {
  note: NotetakerNote;
  tab: Tab;
  onTab: (tab: Tab) => void;
  recording: boolean;
  editing: boolean;
  summaryLocked: boolean;
  summaryError: boolean;
  summaryNotice: string | null;
  store: NotetakerStore;
}) {
  const ids = useId();
  const tabRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const panel = useRef<HTMLDivElement>(null);
  const [following, follow] = useState(true);
  // Opening the transcript follows its end again, whatever it did when last shown.
  const [shownTab, setShownTab] = useState(tab);
  if (shownTab !== tab) {
    setShownTab(tab);
    if (tab === "Transcript") follow(true);
  }
  const segments = note.segments.length;

  const toEnd = () => {
    const element = panel.current;
    if (element) element.scrollTop = element.scrollHeight;
  };

  useEffect(() => {
    if (tab === "Transcript" && following) toEnd();
  }, [segments, tab, following]);

  const move = (event: KeyboardEvent) => {
    const at = TABS.indexOf(tab);
    const next =
      event.key === "ArrowRight"
        ? (at + 1) % TABS.length
        : event.key === "ArrowLeft"
          ? (at + TABS.length - 1) % TABS.length
          : event.key === "Home"
            ? 0
            : event.key === "End"
              ? TABS.length - 1
              : null;
    if (next === null) return;
    event.preventDefault();
    onTab(TABS[next]);
    tabRefs.current[next]?.focus();
  };

  const panelFocusable = tab === "Transcript" || (tab === "Summary" && !editing);
  const hasSystemAudio = note.segments.some((s) => s.source === "system_audio");

  return (
    <div className="notetaker-tabs">
      <div role="tablist" aria-label="Note sections" onKeyDown={move}>
        {TABS.map((name, i) => (
          <button
            key={name}
            ref={(element) => {
              tabRefs.current[i] = element;
            }}
            type="button"
            role="tab"
            id={`${ids}-tab-${i}`}
            aria-selected={tab === name}
            aria-controls={`${ids}-panel`}
            tabIndex={tab === name ? 0 : -1}
            onClick={() => onTab(name)}
          >
            {name === "Summary" && <span aria-hidden="true">✦ </span>}
            {name}
          </button>
        ))}
      </div>
      <div
        ref={panel}
        role="tabpanel"
        id={`${ids}-panel`}
        aria-labelledby={`${ids}-tab-${TABS.indexOf(tab)}`}
        className="notetaker-panel"
        tabIndex={panelFocusable ? 0 : undefined}
        onScroll={(event) => {
          if (tab !== "Transcript") return;
          const element = event.currentTarget;
          follow(
            element.scrollHeight - element.scrollTop - element.clientHeight < FOLLOW_DISTANCE_PX,
          );
        }}
      >
        {tab === "My thoughts" && (
          <textarea
            className="text-field notetaker-text"
            aria-label="My thoughts"
            placeholder="Your thoughts, questions, and ideas. These stay out of the generated summary."
            value={note.thoughts}
            onChange={(event) => store.editThoughts(event.target.value)}
          />
        )}
        {tab === "Transcript" && (
          <>
            <p className="notetaker-hint">
              Transcript updates as speech is processed. Labels identify audio sources.
              {recording && !hasSystemAudio && " No system audio speech has been transcribed yet."}
            </p>
            {note.segments.length === 0 ? (
              <div className="notetaker-empty">
                <p className="notetaker-eyebrow">THE CONVERSATION, IN WORDS</p>
                <p>
                  {recording
                    ? "Listening. Speech appears as local processing finishes."
                    : "Start recording to capture microphone and system audio."}
                </p>
              </div>
            ) : (
              <ol className="notetaker-segments">
                {note.segments.map((segment) =>
                  segment.source === "gap" ? (
                    <li key={segment.id} className="notetaker-gap">
                      <span className="notetaker-segment-label">
                        {sourceLabel(segment.source)} · {formatClock(segment.start_ms)}
                      </span>
                    </li>
                  ) : (
                    <li key={segment.id}>
                      <span className="notetaker-segment-label">
                        {sourceLabel(segment.source)} · {formatClock(segment.start_ms)}
                      </span>
                      <p>{segment.text}</p>
                    </li>
                  ),
                )}
              </ol>
            )}
          </>
        )}
        {tab === "Summary" && (
          <>
            {note.summary_status === "stale" && (
              <p className="notetaker-hint">
                This summary is out of date. New speech has been added.
              </p>
            )}
            {editing ? (
              <textarea
                className="text-field notetaker-text"
                aria-label="Meeting summary"
                disabled={summaryLocked}
                value={note.summary}
                onChange={(event) => store.editSummary(event.target.value)}
              />
            ) : note.summary !== "" ? (
              <SummaryPreview summary={note.summary} />
            ) : note.summary_status === "generating" ? (
              <div className="notetaker-empty">
                <p className="notetaker-eyebrow">GENERATING ON THIS COMPUTER</p>
                <p>Reading the complete transcript on this computer. Your thoughts stay private.</p>
              </div>
            ) : (
              <div className="notetaker-empty">
                <p className="notetaker-eyebrow">NOT AUTO-GENERATED</p>
                <p>
                  Generate a local summary when your transcript is ready. Your thoughts are
                  excluded.
                </p>
              </div>
            )}
            {!summaryError && summaryNotice === null && note.summary_status === "failed" && (
              <p className="notetaker-hint" role="status">
                {errorText("summary_failed")}
              </p>
            )}
          </>
        )}
        {tab === "Transcript" && !following && (
          <button
            type="button"
            className="button notetaker-jump"
            onClick={() => {
              follow(true);
              toEnd();
            }}
          >
            Jump to latest
          </button>
        )}
      </div>
    </div>
  );
}

export function SummaryPreview({ summary }: { summary: string }) {
  return (
    <div className="notetaker-summary" role="document" aria-label="Meeting summary">
      {summaryBlocks(summary).map((block, i) =>
        block.kind === "heading" ? (
          <h2 key={i}>{block.text}</h2>
        ) : block.kind === "list" ? (
          <ul key={i}>
            {block.items.map((item, j) => (
              <li key={j}>{item}</li>
            ))}
          </ul>
        ) : (
          <p key={i}>
            {block.lines.map((line, j) => (
              <span key={j}>
                {j > 0 && <br />}
                {line}
              </span>
            ))}
          </p>
        ),
      )}
    </div>
  );
}

function WorkspaceDialog({
  kind,
  onCancel,
  onConfirm,
}: {
  kind: DialogKind;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const text = useId();
  const { title, text: body, confirm } = DIALOGS[kind];
  return (
    <Modal label={title} describedBy={text} onDismiss={onCancel} className="notetaker-dialog">
      <h2>{title}</h2>
      <p id={text}>{body}</p>
      <div className="card-actions end">
        <button type="button" className="button" data-autofocus onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className={`button ${kind === "delete" || kind === "discard" ? "destructive" : "primary"}`}
          onClick={onConfirm}
        >
          {confirm}
        </button>
      </div>
    </Modal>
  );
}
