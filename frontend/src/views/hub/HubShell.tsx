// The hub's frame: the drawn title bar (a drag region with the sidebar toggle), the sidebar with
// the section lists, and the page area where the current section draws itself.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { startDragging } from "../../clients/shellWindow";
import { useStore } from "../../store";
import { Initial, icons } from "./icons";
import { primaryEntries, utilityEntries, type Entry, type EntryId } from "./sections";
import type { SidebarStore } from "./sidebar";

const NARROW_QUERY = "(max-width: 767px)";

// Whether the window is narrower than 768 px, where the sidebar becomes a sheet.
export function useNarrow(): boolean {
  const [query] = useState(() =>
    typeof window.matchMedia === "function" ? window.matchMedia(NARROW_QUERY) : null,
  );
  const [narrow, setNarrow] = useState(query?.matches ?? false);
  useEffect(() => {
    if (!query) return;
    const changed = () => setNarrow(query.matches);
    query.addEventListener("change", changed);
    // The window may have taken its size between the first render and this subscription (a web
    // view laid out small at first, then at its real size): that change was never heard.
    changed();
    return () => query.removeEventListener("change", changed);
  }, [query]);
  return narrow;
}

export interface HubShellProps {
  sidebar: SidebarStore;
  current: EntryId;
  onChoose: (entry: EntryId) => void;
  topBarEnd?: ReactNode;
  children: ReactNode;
}

export function HubShell({ sidebar, current, onChoose, topBarEnd, children }: HubShellProps) {
  const { compact, sheetOpen } = useStore(sidebar);
  const narrow = useNarrow();
  const entryButtons = useRef(new Map<EntryId, HTMLButtonElement>());
  const order = [...primaryEntries, ...utilityEntries].map((e) => e.id);

  // Ctrl+B (Cmd+B) anywhere in the hub toggles the sidebar.
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.code === "KeyB") {
        event.preventDefault();
        sidebar.toggle(narrow);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [sidebar, narrow]);

  const moveFocus = (event: KeyboardEvent, from: EntryId) => {
    const at = order.indexOf(from);
    const target = {
      ArrowDown: (at + 1) % order.length,
      ArrowUp: (at - 1 + order.length) % order.length,
      Home: 0,
      End: order.length - 1,
    }[event.key];
    if (target === undefined) return;
    event.preventDefault();
    entryButtons.current.get(order[target])?.focus();
  };

  const choose = (entry: EntryId) => {
    if (narrow && sheetOpen) sidebar.set((s) => ({ ...s, sheetOpen: false }));
    onChoose(entry);
  };

  const showCompact = compact && !narrow;
  const toggleLabel = narrow
    ? sheetOpen
      ? "Collapse sidebar"
      : "Expand sidebar"
    : compact
      ? "Expand sidebar"
      : "Collapse sidebar";

  const list = (entries: Entry[], label: string) => (
    <nav aria-label={label}>
      <ul className="sidebar-list">
        {entries.map((entry) => (
          <li key={entry.id}>
            <button
              type="button"
              className="sidebar-entry"
              ref={(element) => {
                if (element) entryButtons.current.set(entry.id, element);
                else entryButtons.current.delete(entry.id);
              }}
              aria-current={current === entry.id ? "page" : undefined}
              aria-label={showCompact ? entry.label : undefined}
              title={showCompact ? entry.label : undefined}
              onClick={() => choose(entry.id)}
              onKeyDown={(event) => moveFocus(event, entry.id)}
            >
              {entry.icon}
              {!showCompact && <span className="sidebar-label">{entry.label}</span>}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );

  return (
    <div
      className="hub-shell"
      data-sidebar={
        narrow ? (sheetOpen ? "sheet-open" : "sheet") : compact ? "compact" : "expanded"
      }
    >
      <header
        className="top-bar"
        data-drag-region=""
        onMouseDown={(event) => {
          if (event.button === 0 && event.target === event.currentTarget) {
            startDragging().catch(() => undefined);
          }
        }}
      >
        <button
          type="button"
          className="icon-button"
          aria-label={toggleLabel}
          title={toggleLabel}
          aria-pressed={narrow ? !sheetOpen : compact}
          onClick={() => sidebar.toggle(narrow)}
        >
          {icons.sidebar}
        </button>
        <div className="top-bar-end">{topBarEnd}</div>
      </header>
      {narrow && sheetOpen && (
        <div
          className="sidebar-scrim"
          onClick={() => sidebar.set((s) => ({ ...s, sheetOpen: false }))}
        />
      )}
      <aside className="sidebar">
        <div className="sidebar-header">
          <span className="wordmark" role="img" aria-label="Corvane">
            <Initial />
            <span aria-hidden="true">
              {!showCompact && (
                <>
                  orvane<span className="brand-period">.</span>
                </>
              )}
            </span>
          </span>
          {!showCompact && <span className="badge">Basic</span>}
        </div>
        {list(primaryEntries, "Primary Corvane sections")}
        <hr className="sidebar-separator" />
        {list(utilityEntries, "Corvane utilities")}
      </aside>
      <div className="page-area">{children}</div>
    </div>
  );
}
