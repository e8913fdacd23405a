// The scratchpad window: open notes as tabs in a header that moves the window, the stored notes
// in a sidebar, the shown note's title and rich text on a paper with its save status and a Copy
// button, a search dialog, and the window's close handshake with the core.
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { ScratchpadNote } from "../bindings/types";
import type { ScratchpadClient } from "../clients/scratchpad";
import { startDragging } from "../clients/shellWindow";
import type { Unlisten } from "../ipc/transport";
import { useStore } from "../store";
import { Modal } from "./Modal";
import { NoteEditor } from "./scratchpad/NoteEditor";
import { hasUnsaved, ScratchpadStore, type ScratchpadSnapshot } from "./scratchpad/store";
import "./scratchpad/scratchpad.css";

export const COPIED_MS = 1400;
const untitled = (title: string) => title || "Untitled";

const noteDate = new Intl.DateTimeFormat(undefined, {
  month: "short",
  day: "numeric",
  year: "numeric",
});

function Mark() {
  return (
    <svg className="scratchpad-mark" width="32" height="32" viewBox="0 0 32 32" aria-hidden="true">
      <rect width="32" height="32" rx="9" fill="var(--brand)" />
      <path d="M10 11h12M10 16h12M10 21h7" stroke="#fff" strokeWidth="2.4" strokeLinecap="round" />
    </svg>
  );
}

function IconButton({
  label,
  expanded,
  disabled,
  onClick,
  children,
}: {
  label: string;
  expanded?: boolean;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="scratchpad-icon-button"
      aria-label={label}
      title={label}
      aria-expanded={expanded}
      disabled={disabled}
      onClick={onClick}
    >
      <svg
        width="18"
        height="18"
        viewBox="0 0 20 20"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.6"
        strokeLinecap="round"
        aria-hidden="true"
      >
        {children}
      </svg>
    </button>
  );
}

function Header({
  pad,
  snapshot,
  collapsed,
  onToggleSidebar,
  onSearch,
}: {
  pad: ScratchpadStore;
  snapshot: ScratchpadSnapshot;
  collapsed: boolean;
  onToggleSidebar: () => void;
  onSearch: () => void;
}) {
  const client = pad.client;
  return (
    <header
      className="scratchpad-header"
      data-drag-region=""
      onMouseDown={(event) => {
        const target = event.target as HTMLElement;
        if (
          event.button === 0 &&
          (target === event.currentTarget || target.dataset.dragSpace !== undefined)
        ) {
          startDragging().catch(() => undefined);
        }
      }}
    >
      <Mark />
      <IconButton
        label={collapsed ? "Show Notes" : "Collapse Notes"}
        expanded={!collapsed}
        onClick={onToggleSidebar}
      >
        <rect x="2.5" y="3.5" width="15" height="13" rx="2.5" />
        <path d="M7.5 3.5v13" />
      </IconButton>
      <div
        className="scratchpad-tabs"
        role="list"
        ref={(strip) =>
          strip
            ?.querySelector("[aria-current]")
            ?.scrollIntoView?.({ inline: "nearest", block: "nearest" })
        }
      >
        {snapshot.tabs.map((tab) => (
          <div
            key={tab.key}
            role="listitem"
            className="scratchpad-tab"
            aria-current={tab.key === snapshot.active || undefined}
          >
            <button
              type="button"
              className="scratchpad-tab-title"
              onClick={() => pad.select(tab.key)}
            >
              {untitled(tab.title)}
            </button>
            <button
              type="button"
              className="scratchpad-tab-close"
              aria-label={`Close ${untitled(tab.title)} tab`}
              onClick={() => void pad.closeTab(tab.key)}
            >
              ×
            </button>
          </div>
        ))}
      </div>
      <IconButton label="New note" onClick={() => pad.newNote()}>
        <path d="M10 4.5v11M4.5 10h11" />
      </IconButton>
      <div className="scratchpad-drag-space" data-drag-space="" />
      <IconButton label="Search notes" onClick={onSearch}>
        <circle cx="8.8" cy="8.8" r="5.3" />
        <path d="m12.8 12.8 3.7 3.7" />
      </IconButton>
      <IconButton
        label="Expand Scratchpad"
        onClick={async () => {
          const expanded = await client.expand();
          if (expanded.status === "error") pad.report(expanded.error);
        }}
      >
        <path d="M11.5 3.5h5v5M8.5 16.5h-5v-5M16.5 3.5l-5.5 5.5M3.5 16.5 9 11" />
      </IconButton>
      <IconButton
        label="Close Scratchpad"
        disabled={snapshot.closing}
        onClick={() => void pad.close(false)}
      >
        <path d="m5 5 10 10M15 5 5 15" />
      </IconButton>
    </header>
  );
}

function Sidebar({
  pad,
  snapshot,
  collapsed,
  onDelete,
}: {
  pad: ScratchpadStore;
  snapshot: ScratchpadSnapshot;
  collapsed: boolean;
  onDelete: (note: ScratchpadNote) => void;
}) {
  const shownId = pad.activeTab()?.id ?? null;
  return (
    <aside className={`scratchpad-sidebar${collapsed ? " collapsed" : ""}`}>
      <button
        type="button"
        className="button scratchpad-create"
        aria-label="Create new note"
        onClick={() => pad.newNote()}
      >
        <span aria-hidden="true">+</span>
        {!collapsed && <span>New note</span>}
      </button>
      {!collapsed &&
        (snapshot.loaded ? (
          <ul className="scratchpad-notes">
            {snapshot.notes.map((note) => (
              <li
                key={note.id}
                className="scratchpad-note"
                aria-current={note.id === shownId || undefined}
              >
                <button
                  type="button"
                  className="scratchpad-note-open"
                  onClick={() => pad.open(note)}
                >
                  <span className="scratchpad-note-title">{untitled(note.title)}</span>
                  <span className="scratchpad-note-date">
                    {noteDate.format(new Date(note.updated_at))}
                  </span>
                </button>
                <button
                  type="button"
                  className="scratchpad-note-delete"
                  aria-label="Delete note"
                  onClick={() => onDelete(note)}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        ) : (
          <p className="scratchpad-muted">Loading notes…</p>
        ))}
    </aside>
  );
}

function ErrorAlert({ pad, snapshot }: { pad: ScratchpadStore; snapshot: ScratchpadSnapshot }) {
  const error = snapshot.error;
  if (!error) return null;
  const [label, run] =
    error.operation === "save note"
      ? ["Retry save", () => void pad.flush()]
      : error.operation === "load notes"
        ? ["Retry load", () => void pad.retryLoad()]
        : ["Dismiss", () => pad.dismissError()];
  return (
    <div className="scratchpad-error" role="alert">
      <span>{error.message}</span>
      <button type="button" className="button" onClick={run}>
        {label}
      </button>
    </div>
  );
}

function SearchDialog({
  snapshot,
  onOpen,
  onClose,
}: {
  snapshot: ScratchpadSnapshot;
  onOpen: (note: ScratchpadNote) => void;
  onClose: () => void;
}) {
  const [query, setQuery] = useState("");
  const wanted = query.toLowerCase();
  const found = snapshot.notes.filter((n) =>
    `${n.title}\n${n.body}`.toLowerCase().includes(wanted),
  );
  return (
    <Modal
      label="Search notes"
      describedBy="scratchpad-search-description"
      onDismiss={onClose}
      className="scratchpad-search"
    >
      <h2>Search notes</h2>
      <p id="scratchpad-search-description" className="visually-hidden">
        Find a saved note by its title or contents.
      </p>
      <input
        type="search"
        className="text-field scratchpad-search-field"
        aria-label="Search notes"
        placeholder="Search notes…"
        value={query}
        data-autofocus=""
        onChange={(e) => setQuery(e.target.value)}
      />
      {!snapshot.loaded ? (
        <p className="scratchpad-muted">Loading notes…</p>
      ) : found.length === 0 ? (
        <p className="scratchpad-muted">No notes found.</p>
      ) : (
        <ul className="scratchpad-results">
          {found.map((note) => (
            <li key={note.id}>
              <button type="button" onClick={() => onOpen(note)}>
                <span className="scratchpad-note-title">{untitled(note.title)}</span>
                <span className="scratchpad-muted">{note.body.slice(0, 160)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}

function DeleteDialog({
  pad,
  snapshot,
  note,
  onClose,
}: {
  pad: ScratchpadStore;
  snapshot: ScratchpadSnapshot;
  note: ScratchpadNote;
  onClose: () => void;
}) {
  const [deleting, setDeleting] = useState(false);
  return (
    <Modal
      label="Are you sure you want to delete this note?"
      onDismiss={deleting ? null : onClose}
      className="scratchpad-confirm"
    >
      <h2>Are you sure you want to delete this note?</h2>
      <p>Once deleted it cannot be recovered</p>
      {snapshot.error && <p className="scratchpad-confirm-error">{snapshot.error.message}</p>}
      <div className="card-actions">
        <button
          type="button"
          className="button"
          data-autofocus=""
          disabled={deleting}
          onClick={onClose}
        >
          Cancel
        </button>
        <button
          type="button"
          className="button destructive"
          disabled={deleting}
          onClick={async () => {
            setDeleting(true);
            const deleted = await pad.deleteNote(note.id);
            setDeleting(false);
            if (deleted) onClose();
          }}
        >
          Yes, delete it
        </button>
      </div>
    </Modal>
  );
}

export function ScratchpadWindow({ client }: { client: ScratchpadClient }) {
  const [pad] = useState(() => new ScratchpadStore(client));
  const snapshot = useStore(pad.store);
  const [collapsed, setCollapsed] = useState(false);
  const [searching, setSearching] = useState(false);
  const [deleting, setDeleting] = useState<ScratchpadNote | null>(null);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let gone = false;
    let unlisten: Unlisten | null = null;
    void pad.load();
    void client
      .listenCloseRequest((quit) => void pad.close(quit))
      .then(async (listening) => {
        if (listening.status === "error") {
          if (!gone) pad.report(listening.error);
          return;
        }
        if (gone) {
          listening.data();
          return;
        }
        unlisten = listening.data;
        const ready = await client.ready();
        if (ready.status === "error" && !gone) pad.report(ready.error);
      });
    return () => {
      gone = true;
      unlisten?.();
      pad.dispose();
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    };
  }, [client, pad]);

  const clearCopied = () => {
    if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    copiedTimer.current = null;
    setCopied(false);
  };

  const tab = pad.activeTab();
  const locked = snapshot.closing || !snapshot.loaded;
  const unsaved = snapshot.tabs.some(hasUnsaved);

  return (
    <main
      className="scratchpad"
      data-testid="scratchpad-window"
      data-dictation-document={tab?.key ?? ""}
    >
      <Header
        pad={pad}
        snapshot={snapshot}
        collapsed={collapsed}
        onToggleSidebar={() => setCollapsed((c) => !c)}
        onSearch={() => setSearching(true)}
      />
      <div className="scratchpad-body">
        <Sidebar pad={pad} snapshot={snapshot} collapsed={collapsed} onDelete={setDeleting} />
        <section className="scratchpad-paper">
          {tab && (
            <>
              <input
                className="scratchpad-title"
                aria-label="Note title"
                placeholder="Untitled"
                value={tab.title}
                disabled={locked}
                onChange={(e) => {
                  clearCopied();
                  pad.rename(e.target.value);
                }}
              />
              <NoteEditor
                key={tab.key}
                document={tab.document}
                disabled={locked}
                onChange={(document) => {
                  clearCopied();
                  pad.edit(document);
                }}
              />
            </>
          )}
          <ErrorAlert pad={pad} snapshot={snapshot} />
          <footer className="scratchpad-footer">
            <span className="scratchpad-muted">{unsaved ? "Saving…" : "Saved on this device"}</span>
            <button
              type="button"
              className="button primary scratchpad-copy"
              onClick={async () => {
                if (!(await pad.copy())) return;
                clearCopied();
                setCopied(true);
                copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
              }}
            >
              {copied ? "Copied" : "Copy"}
            </button>
          </footer>
        </section>
      </div>
      {searching && (
        <SearchDialog
          snapshot={snapshot}
          onClose={() => setSearching(false)}
          onOpen={(note) => {
            pad.open(note);
            setSearching(false);
          }}
        />
      )}
      {deleting && (
        <DeleteDialog
          pad={pad}
          snapshot={snapshot}
          note={deleting}
          onClose={() => setDeleting(null)}
        />
      )}
    </main>
  );
}
