// The hub's frame: the sidebar with its toggle, the section lists and the page's own controls
// (the update button) at its foot, and the page area where the current section draws itself.
// The window's title area is the desktop's header bar, above the page: the page draws no second
// bar of its own, except in the narrow form, where the sidebar is a sheet and the toggle and the
// controls need a place while it is closed.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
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
  // The page's controls, drawn compact (an icon) in the compact sidebar.
  controls?: (compact: boolean) => ReactNode;
  children: ReactNode;
}

export function HubShell({ sidebar, current, onChoose, controls, children }: HubShellProps) {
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

  const toggle = (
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
  );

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
      {narrow && (
        <div className="narrow-bar">
          {toggle}
          <div className="narrow-bar-end">{controls?.(false)}</div>
        </div>
      )}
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
          {!narrow && <span className="sidebar-toggle">{toggle}</span>}
        </div>
        {list(primaryEntries, "Primary Corvane sections")}
        <hr className="sidebar-separator" />
        {list(utilityEntries, "Corvane utilities")}
        {!narrow && <div className="sidebar-foot">{controls?.(showCompact)}</div>}
      </aside>
      <div className="page-area">{children}</div>
    </div>
  );
}
