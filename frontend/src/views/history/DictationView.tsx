// The dictation section: the running totals and the saved dictations by local day, newest first,
// with search, copy, delete and "Load earlier dictations".
import { useEffect, useRef, useState } from "react";
import type { DictationRecord } from "../../bindings/types";
import { useStore } from "../../store";
import { useToast } from "../../toasts";
import { actionIcons } from "../actionIcons";
import { ConfirmDialog } from "../ConfirmDialog";
import { SectionPage, type SectionPageProps } from "../hub/sectionPage";
import { ListRow, SearchField, useFocusReturn, type RowMenuState } from "../ListRow";
import "../lists.css";
import { groupByDay, rowTime } from "./days";
import { HistoryController, type HistoryState } from "./historyController";

const compactNumber = new Intl.NumberFormat(undefined, {
  notation: "compact",
  maximumFractionDigits: 1,
});
const plainNumber = new Intl.NumberFormat();

export function DictationView({ client }: SectionPageProps) {
  const toast = useToast();
  const [controller] = useState(() => new HistoryController(client, toast));
  const state = useStore(controller.store);
  const search = useRef<HTMLInputElement>(null);
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const askerRef = useFocusReturn(state.pendingDeletion !== null);

  useEffect(() => {
    controller.open();
    return () => controller.close();
  }, [controller]);

  const confirm = async () => {
    if (await controller.confirmDeletion()) {
      askerRef.current = null;
      search.current?.focus();
    }
  };

  const groups = groupByDay(state.items, new Date());
  const [first, ...rest] = groups;
  const row = (item: DictationRecord) => (
    <HistoryRow
      key={item.id}
      item={item}
      menuOpen={openMenu === item.id}
      onMenu={(open) => setOpenMenu(open ? item.id : null)}
      onCopy={() => void controller.copy(item)}
      onDelete={(button) => {
        askerRef.current = button;
        controller.askDeletion(item);
      }}
    />
  );

  return (
    <SectionPage label="Corvane Hub" heading="Dictation">
      <Overview state={state} />
      <section className="history" aria-label="Dictation history">
        <div className="day-group">
          <div className="day-header first">
            <h2 className="day-label">{first?.label}</h2>
            <SearchField
              className="history-search"
              inputRef={search}
              label="Search dictations"
              placeholder="Search your words"
              value={state.query}
              onChange={(query) => controller.setQuery(query)}
            />
          </div>
          {state.loading && state.items.length === 0 ? (
            <div role="group" aria-label="Loading dictations" aria-busy="true">
              <div className="placeholder-row" />
              <div className="placeholder-row" />
              <div className="placeholder-row" />
            </div>
          ) : first ? (
            <ul className="history-rows">{first.items.map(row)}</ul>
          ) : (
            <EmptyState searching={state.query !== ""} />
          )}
        </div>
        {rest.map((group) => (
          <div className="day-group" key={group.key}>
            <div className="day-header">
              <h2 className="day-label">{group.label}</h2>
            </div>
            <ul className="history-rows">{group.items.map(row)}</ul>
          </div>
        ))}
        {state.nextOffset !== null && (
          <div className="list-more">
            <button type="button" className="button" onClick={() => void controller.loadEarlier()}>
              Load earlier dictations
            </button>
          </div>
        )}
      </section>
      {state.pendingDeletion && (
        <ConfirmDialog
          title="Delete dictation?"
          subject={state.pendingDeletion.transcript}
          confirmLabel="Delete dictation"
          onKeep={() => controller.askDeletion(null)}
          onConfirm={() => void confirm()}
        />
      )}
    </SectionPage>
  );
}

function Overview({ state }: { state: HistoryState }) {
  const { stats } = state;
  return (
    <section className="card overview" aria-label="Dictation overview">
      <div className="overview-text">
        <h2>Speak naturally</h2>
        <p>Use dictation anywhere on your computer. Your recent words will appear below.</p>
      </div>
      <dl className="overview-figures">
        <Figure value={compactNumber.format(stats.total_words)} label="total words" />
        <Figure value={plainNumber.format(stats.average_wpm)} label="wpm" />
        <Figure value={String(stats.current_streak_days)} label="day streak" />
      </dl>
    </section>
  );
}

function Figure({ value, label }: { value: string; label: string }) {
  return (
    <div className="figure">
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

function EmptyState({ searching }: { searching: boolean }) {
  return (
    <div className="empty-state">
      <h3>
        {searching ? "No dictations match this search" : "Your first dictation will appear here"}
      </h3>
      <p>
        {searching
          ? "Try a word or phrase you remember."
          : "Your saved words will stay private on this computer."}
      </p>
    </div>
  );
}

function HistoryRow({
  item,
  onCopy,
  ...menu
}: RowMenuState & {
  item: DictationRecord;
  onCopy: () => void;
}) {
  return (
    <ListRow
      subject={item.transcript}
      {...menu}
      action={
        <button
          type="button"
          className="icon-button"
          aria-label={`Copy ${item.transcript}`}
          title="Copy transcript"
          onClick={onCopy}
        >
          {actionIcons.copy}
        </button>
      }
    >
      <span className="row-time">{rowTime(item.created_at_utc)}</span>
      <p className="row-text">{item.transcript}</p>
    </ListRow>
  );
}
