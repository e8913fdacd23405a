// The dictionary section: the user's vocabulary and replacement entries with search, paging by
// cursor, the add and edit dialog, and deletion after a confirmation.
import { useEffect, useRef, useState, type RefObject } from "react";
import type { DictionaryEntry } from "../../bindings/types";
import { useStore } from "../../store";
import { actionIcons } from "../actionIcons";
import { ConfirmDialog } from "../ConfirmDialog";
import { SectionPage, type SectionPageProps } from "../hub/sectionPage";
import "../lists.css";
import { Modal } from "../Modal";
import { ListRow, SearchField, useFocusReturn, type RowMenuState } from "../ListRow";
import {
  DictionaryController,
  dialogValid,
  TEXT_LIMIT,
  type DictionaryState,
  type EntryDialog,
} from "./dictionaryController";

// Names a speech model tends to spell its own way.
const EXAMPLE_WORDS = ["Corvane", "Kraków", "Kyrgyzstan"];

export function DictionaryView({ client }: SectionPageProps) {
  const [controller] = useState(() => new DictionaryController(client));
  const state = useStore(controller.store);
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const asker = useFocusReturn(state.pendingDeletion !== null);

  useEffect(() => {
    controller.open();
    return () => controller.close();
  }, [controller]);

  return (
    <SectionPage
      label="Corvane Dictionary"
      heading="Dictionary"
      actions={
        <button type="button" className="button primary" onClick={() => controller.openAdd()}>
          Add new
        </button>
      }
    >
      <div className="list-toolbar">
        <span className="list-filter">All</span>
        <SearchField
          className="list-search"
          label="Search dictionary"
          placeholder="Search words"
          value={state.query}
          onChange={(query) => controller.setQuery(query)}
        />
      </div>
      {state.guide && <Guide controller={controller} />}
      {state.error && !state.dialog && (
        <p className="page-alert" role="alert">
          {state.error}
        </p>
      )}
      {state.items.length === 0 ? (
        <div className="empty-state">
          <h3>{state.query ? "No matching words" : "No saved words yet"}</h3>
          <p>
            {state.query
              ? "Search the preferred spelling or what Corvane hears."
              : "Add a word for recognition or an exact correction."}
          </p>
        </div>
      ) : (
        <ul className="list-rows" aria-label="Saved dictionary words">
          {state.items.map((entry) => (
            <EntryRow
              key={entry.id}
              entry={entry}
              menuOpen={openMenu === entry.id}
              onMenu={(open) => setOpenMenu(open ? entry.id : null)}
              onEdit={() => controller.openEdit(entry)}
              onDelete={(button) => {
                asker.current = button;
                controller.askDeletion(entry);
              }}
            />
          ))}
        </ul>
      )}
      {state.nextCursor !== null && (
        <div className="list-more">
          <button type="button" className="button" onClick={() => void controller.loadMore()}>
            Load more
          </button>
        </div>
      )}
      {state.dialog && (
        <EntryDialogView controller={controller} dialog={state.dialog} state={state} />
      )}
      {state.pendingDeletion && (
        <ConfirmDialog
          title="Delete entry?"
          subject={state.pendingDeletion.preferred_text}
          confirmLabel="Delete entry"
          onKeep={() => controller.askDeletion(null)}
          onConfirm={() => void controller.confirmDeletion()}
        />
      )}
    </SectionPage>
  );
}

function Guide({ controller }: { controller: DictionaryController }) {
  return (
    <section className="card guide" aria-labelledby="dictionary-guide">
      <button
        type="button"
        className="icon-button guide-dismiss"
        aria-label="Dismiss dictionary guide"
        onClick={() => controller.dismissGuide()}
      >
        ×
      </button>
      <h2 id="dictionary-guide">Corvane spells the way you do.</h2>
      <p>
        Add names and terms to improve recognition, or teach Corvane one exact correction.
        Everything stays on this computer.
      </p>
      <div className="card-actions">
        {/* The page's own "Add new" is the one primary action; the guide's is its echo. */}
        <button type="button" className="button" onClick={() => controller.openAdd()}>
          Add new word
        </button>
        {EXAMPLE_WORDS.map((word) => (
          <button
            key={word}
            type="button"
            className="button example-word"
            onClick={() => controller.openAdd(word)}
          >
            {word}
          </button>
        ))}
      </div>
    </section>
  );
}

function EntryRow({
  entry,
  onEdit,
  ...menu
}: RowMenuState & {
  entry: DictionaryEntry;
  onEdit: () => void;
}) {
  const preferred = entry.preferred_text;
  return (
    <ListRow
      subject={preferred}
      {...menu}
      action={
        <button
          type="button"
          className="icon-button"
          aria-label={`Edit ${preferred}`}
          title={`Edit ${preferred}`}
          onClick={onEdit}
        >
          {actionIcons.edit}
        </button>
      }
    >
      <div className="row-text">
        {entry.kind === "replacement" ? (
          <span>
            {entry.recognized_text} <span className="row-arrow">→</span> {preferred}
          </span>
        ) : (
          <span>{preferred}</span>
        )}
        {entry.source === "learned" && <span className="row-note">Learned automatically</span>}
      </div>
    </ListRow>
  );
}

interface EntryDialogProps {
  controller: DictionaryController;
  dialog: EntryDialog;
  state: DictionaryState;
}

function EntryDialogView({ controller, dialog, state }: EntryDialogProps) {
  const editing = dialog.editing !== null;
  const title = editing
    ? dialog.replacement
      ? "Edit replacement"
      : "Edit word"
    : "Add to vocabulary";
  const valid = dialogValid(dialog);
  const misspelling = useRef<HTMLInputElement>(null);
  const word = useRef<HTMLInputElement>(null);
  const first = useRef(true);

  // A change of mode gives the focus to the mode's first field.
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    (dialog.replacement ? misspelling : word).current?.focus();
  }, [dialog.replacement]);

  const field = (
    ref: RefObject<HTMLInputElement | null>,
    name: string,
    value: string,
    key: "preferred" | "recognized",
    autofocus: boolean,
  ) => (
    <input
      ref={ref}
      className="text-field"
      aria-label={name}
      placeholder={name}
      value={value}
      maxLength={TEXT_LIMIT}
      data-autofocus={autofocus || undefined}
      onChange={(event) => controller.editDialog({ [key]: event.target.value })}
    />
  );

  return (
    <Modal label={title} onDismiss={() => controller.closeDialog()} className="entry-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void controller.save();
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter" && (event.metaKey || event.ctrlKey) && valid) {
            event.preventDefault();
            void controller.save();
          }
        }}
      >
        <div className="entry-dialog-header">
          <h2>{title}</h2>
          {editing && (
            <button
              type="button"
              className="icon-button"
              aria-label="Close"
              onClick={() => controller.closeDialog()}
            >
              ×
            </button>
          )}
        </div>
        {!editing && (
          <div className="switch-row">
            <span aria-hidden="true">Correct a misspelling</span>
            <button
              type="button"
              role="switch"
              className="switch"
              aria-checked={dialog.replacement}
              aria-label="Correct a misspelling"
              onClick={() => controller.editDialog({ replacement: !dialog.replacement })}
            >
              <span className="switch-thumb" />
            </button>
          </div>
        )}
        {dialog.replacement ? (
          <div className="entry-fields">
            {field(misspelling, "Misspelling", dialog.recognized, "recognized", true)}
            <span className="row-arrow" aria-hidden="true">
              →
            </span>
            {field(word, "Correct spelling", dialog.preferred, "preferred", false)}
          </div>
        ) : (
          <div className="entry-fields">
            {field(
              word,
              editing ? "Edit word" : "Add a new word",
              dialog.preferred,
              "preferred",
              true,
            )}
          </div>
        )}
        {state.error && (
          <p className="dialog-alert" role="alert">
            {state.error}
          </p>
        )}
        <div className="card-actions end">
          <button type="button" className="button" onClick={() => controller.closeDialog()}>
            Cancel
          </button>
          <button type="submit" className="button primary" disabled={!valid}>
            {editing ? "Save changes" : "Add word"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
