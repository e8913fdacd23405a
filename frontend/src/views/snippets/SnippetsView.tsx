// The hub's snippets section: the saved snippets with a search, a dialog that adds or edits one
// with its rich-text expansion, enabling and disabling from a row's menu, and deletion after a
// question.
import { useEffect, useRef, useState } from "react";
import type { Snippet, SnippetDocument } from "../../bindings/types";
import { useStore } from "../../store";
import { actionIcons } from "../actionIcons";
import { ConfirmDialog } from "../ConfirmDialog";
import { SectionPage, type SectionPageProps } from "../hub/sectionPage";
import { Modal } from "../Modal";
import { RowMenu } from "../RowMenu";
import "../lists.css";
import {
  codePoints,
  emptySnippetDocument,
  MAX_EXPANSION_CODE_POINTS,
  MAX_TRIGGER_CODE_POINTS,
  renderSnippetDocument,
} from "./document";
import { SnippetEditor } from "./SnippetEditor";
import { SnippetsController } from "./snippetsController";
import "./snippets.css";

interface Draft {
  editing: Snippet | null;
  trigger: string;
  document: SnippetDocument;
  enabled: boolean;
}

export function canSave(trigger: string, document: SnippetDocument): boolean {
  const rendered = renderSnippetDocument(document);
  const triggerLength = codePoints(trigger.trim());
  return (
    triggerLength > 0 &&
    triggerLength <= MAX_TRIGGER_CODE_POINTS &&
    rendered.text.trim() !== "" &&
    rendered.count <= MAX_EXPANSION_CODE_POINTS
  );
}

function SnippetDialog({
  draft,
  error,
  onChange,
  onCancel,
  onSave,
}: {
  draft: Draft;
  error: string | null;
  onChange: (draft: Draft) => void;
  onCancel: () => void;
  onSave: () => void;
}) {
  const title = draft.editing ? "Edit snippet" : "Add snippet";
  const valid = canSave(draft.trigger, draft.document);
  return (
    <Modal label={title} onDismiss={onCancel} className="snippet-dialog">
      <div
        onKeyDown={(event) => {
          if ((event.metaKey || event.ctrlKey) && event.key === "Enter" && valid) {
            event.preventDefault();
            onSave();
          }
        }}
      >
        <div className="snippet-dialog-header">
          <h2>{title}</h2>
          {draft.editing && (
            <button type="button" className="icon-button" aria-label="Close" onClick={onCancel}>
              ×
            </button>
          )}
        </div>
        <input
          className="text-field snippet-trigger"
          aria-label="Snippet"
          placeholder="Snippet"
          maxLength={MAX_TRIGGER_CODE_POINTS}
          value={draft.trigger}
          data-autofocus=""
          onChange={(e) => onChange({ ...draft, trigger: e.target.value })}
        />
        <SnippetEditor
          value={draft.document}
          onChange={(document) => onChange({ ...draft, document })}
        />
        {error && (
          <p className="snippet-error" role="alert">
            {error}
          </p>
        )}
        <div className="card-actions end">
          <button type="button" className="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="button primary" disabled={!valid} onClick={onSave}>
            {draft.editing ? "Save changes" : "Add snippet"}
          </button>
        </div>
      </div>
    </Modal>
  );
}

function SnippetRow({
  snippet,
  menuOpen,
  onMenu,
  onEdit,
  onToggle,
  onDelete,
}: {
  snippet: Snippet;
  menuOpen: boolean;
  onMenu: (open: boolean) => void;
  onEdit: () => void;
  onToggle: () => void;
  onDelete: (button: HTMLButtonElement) => void;
}) {
  const trigger = snippet.trigger_text;
  const toggle = snippet.enabled ? "Disable" : "Enable";
  return (
    <li
      className={`list-row snippet-row${snippet.enabled ? "" : " disabled"}`}
      data-menu-open={menuOpen || undefined}
    >
      <span className="snippet-row-trigger">{trigger}</span>
      <span className="snippet-row-arrow" aria-hidden="true">
        →
      </span>
      <span className="snippet-row-expansion">{snippet.expansion_text}</span>
      <div className="row-actions">
        <button
          type="button"
          className="icon-button"
          aria-label={`Edit ${trigger}`}
          title={`Edit ${trigger}`}
          onClick={onEdit}
        >
          {actionIcons.edit}
        </button>
        <RowMenu
          name={`More actions for ${trigger}`}
          open={menuOpen}
          onOpenChange={onMenu}
          items={[
            { label: toggle, name: `${toggle} snippet ${trigger}`, run: onToggle },
            { label: "Delete", name: `Delete ${trigger}`, run: onDelete },
          ]}
        />
      </div>
    </li>
  );
}

export function SnippetsView({ client }: SectionPageProps) {
  const [controller] = useState(() => new SnippetsController(client));
  const state = useStore(controller.store);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [menu, setMenu] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<{ snippet: Snippet; asker: HTMLElement } | null>(null);
  const deleteRuns = useRef(false);

  useEffect(() => {
    controller.open();
    return () => controller.dispose();
  }, [controller]);

  const openDialog = (editing: Snippet | null) => {
    controller.setError(null);
    setDraft(
      editing
        ? {
            editing,
            trigger: editing.trigger_text,
            document: editing.expansion_document,
            enabled: editing.enabled,
          }
        : { editing: null, trigger: "", document: emptySnippetDocument(), enabled: true },
    );
  };

  const save = async (current: Draft) => {
    const saved = await controller.save({
      id: current.editing?.id ?? null,
      trigger_text: current.trigger,
      expansion_text: renderSnippetDocument(current.document).text,
      expansion_document: current.document,
      enabled: current.enabled,
    });
    if (saved) setDraft(null);
  };

  const keep = () => {
    const asker = deleting?.asker;
    setDeleting(null);
    asker?.focus();
  };

  const searching = state.query !== "";
  return (
    <SectionPage
      label="Corvane Snippets"
      heading="Snippets"
      actions={
        <button type="button" className="button primary" onClick={() => openDialog(null)}>
          Add new
        </button>
      }
    >
      <div className="snippets-toolbar">
        <span className="list-filter">All</span>
        <label className="list-search">
          {actionIcons.search}
          <input
            type="search"
            aria-label="Search snippets"
            placeholder="Search triggers or expansions"
            value={state.query}
            onChange={(e) => controller.setQuery(e.target.value)}
          />
        </label>
      </div>
      {state.error && !draft && (
        <p className="snippet-error" role="alert">
          {state.error}
        </p>
      )}
      {state.loaded && state.items.length === 0 ? (
        <div className="empty-state">
          <h3>{searching ? "No matching snippets" : "No snippets yet"}</h3>
          <p>
            {searching
              ? "Search a spoken trigger or its expansion."
              : "Create a spoken shortcut for text that you type often."}
          </p>
        </div>
      ) : (
        <ul className="list-rows" aria-label="Saved snippets">
          {state.items.map((snippet) => (
            <SnippetRow
              key={snippet.id}
              snippet={snippet}
              menuOpen={menu === snippet.id}
              onMenu={(open) => setMenu(open ? snippet.id : null)}
              onEdit={() => openDialog(snippet)}
              onToggle={() => {
                controller.setError(null);
                void controller.toggle(snippet);
              }}
              onDelete={(asker) => setDeleting({ snippet, asker })}
            />
          ))}
        </ul>
      )}
      {draft && (
        <SnippetDialog
          draft={draft}
          error={state.error}
          onChange={setDraft}
          onCancel={() => {
            setDraft(null);
            controller.setError(null);
          }}
          onSave={() => void save(draft)}
        />
      )}
      {deleting && (
        <ConfirmDialog
          title="Delete snippet?"
          subject={deleting.snippet.trigger_text}
          confirmLabel="Delete snippet"
          onKeep={keep}
          onConfirm={async () => {
            if (deleteRuns.current) return;
            deleteRuns.current = true;
            const removed = await controller.remove(deleting.snippet);
            deleteRuns.current = false;
            if (removed) setDeleting(null);
          }}
        />
      )}
    </SectionPage>
  );
}
