// A note's three tabs and the panel of the one shown: the user's thoughts, the transcript, which
// follows its end while the user has not scrolled away, and the summary, shown or edited.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import type { NotetakerNote } from "../../bindings/types";
import { formatClock, sourceLabel, summaryBlocks } from "../../notetaker/format";
import type { NotetakerStore } from "../../notetaker/notetakerStore";
import { errorText } from "../../notetaker/texts";
import { TABS, type Tab } from "./noteView";

const FOLLOW_DISTANCE_PX = 40;

export function NoteTabs({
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
                      <p>{segment.text}</p>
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

function SummaryPreview({ summary }: { summary: string }) {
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
