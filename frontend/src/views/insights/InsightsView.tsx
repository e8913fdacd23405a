// The insights section: the speed with its ranking, the fixes and the words, the applications
// dictated into, and the streak with a heat map of 16 weeks of activity.
import { useEffect, useId, useState, type ReactNode } from "react";
import { useStore } from "../../store";
import { actionIcons } from "../actionIcons";
import { SectionPage, type SectionPageProps } from "../hub/sectionPage";
import { localDateKey } from "../history/days";
import "../lists.css";
import {
  activityByDay,
  activityLevel,
  appUsage,
  heatMap,
  LEVEL_NAMES,
  speedRanking,
  type Level,
  type SpeedRanking,
  type Usage,
} from "./figures";
import { InsightsController } from "./insightsController";

const number = new Intl.NumberFormat();
const DAY_NAMES = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

export function InsightsView({ client }: SectionPageProps) {
  const [controller] = useState(() => new InsightsController(client));
  const { stats, recent, offset } = useStore(controller.store);

  useEffect(() => {
    controller.open();
    return () => controller.close();
  }, [controller]);

  const speed = number.format(stats.average_wpm);
  const ranking = speedRanking(stats.average_wpm);
  const streak = stats.current_streak_days;

  return (
    <SectionPage label="Corvane Insights" heading="Insights">
      <section className="insight-cards" aria-label="Usage summary">
        <article className="card insight-card">
          <div className="insight-figure">{speed}</div>
          <div className="insight-caption">
            Words per minute
            <Info name="About typing speed ranking" tip="Compared to global typing speeds" />
          </div>
          <Gauge speed={speed} ranking={ranking} />
        </article>
        <article className="card insight-card">
          <div className="insight-figure">
            {number.format(stats.words_corrected + stats.dictionary_fixes)}
          </div>
          <div className="insight-caption">Fixes made by Corvane</div>
          <ul className="insight-lines">
            <li>
              {number.format(stats.words_corrected)} words corrected
              <Info
                name="About words corrected"
                tip={'Filler words like "um," "like," and other corrections'}
              />
            </li>
            <li>
              {number.format(stats.dictionary_fixes)} dictionary fixes
              <Info
                name="About custom vocabulary fixes"
                tip="Corrections from your snippets and dictionary"
              />
            </li>
          </ul>
        </article>
        <article className="card insight-card">
          <div className="insight-figure">{number.format(stats.total_words)}</div>
          <div className="insight-caption">Total words dictated</div>
          <ul className="insight-lines">
            <li>This computer</li>
            <li>Private local history</li>
          </ul>
        </article>
      </section>
      <div className="insight-columns">
        <UsageCard usage={appUsage(recent)} />
        <section className="card streak-card" aria-label={`${streak} day streak`}>
          <h2>{streak} day streak</h2>
          <Activity
            days={activityByDay(recent)}
            today={controller.today}
            offset={offset}
            onMove={(by) => controller.movePeriod(by)}
          />
        </section>
      </div>
    </SectionPage>
  );
}

function Info({ name, tip }: { name: string; tip: string }) {
  const id = useId();
  return (
    <span className="info">
      <button type="button" className="info-button" aria-label={name} aria-describedby={id}>
        {actionIcons.info}
      </button>
      <span role="tooltip" id={id} className="tooltip">
        {tip}
      </span>
    </span>
  );
}

// A half circle filled to the ranking, with "Top" and the percentage inside.
function Gauge({ speed, ranking }: { speed: string; ranking: SpeedRanking }) {
  const label = `Average dictation speed: ${speed} words per minute. ${ranking.label}.`;
  return (
    <div className="gauge" role="img" aria-label={label}>
      <svg viewBox="0 0 200 110" aria-hidden="true">
        <path className="gauge-track" d="M20 100a80 80 0 0 1 160 0" pathLength={100} />
        {ranking.fill > 0 && (
          <path
            className="gauge-fill"
            d="M20 100a80 80 0 0 1 160 0"
            pathLength={100}
            strokeDasharray={`${ranking.fill} 100`}
          />
        )}
      </svg>
      <div className="gauge-text" aria-hidden="true">
        {ranking.top === null ? (
          <span className="gauge-none">No ranking</span>
        ) : (
          <>
            <span className="gauge-top">Top</span>
            <span className="gauge-value">
              {ranking.top}
              <small>%</small>
            </span>
          </>
        )}
      </div>
    </div>
  );
}

function UsageCard({ usage }: { usage: Usage }) {
  return (
    <section className="card usage-card" aria-label="Desktop usage">
      <div className="usage-header">
        <h2>Desktop usage</h2>
        <span className="usage-count">
          {usage.distinct} {usage.distinct === 1 ? "app" : "apps"} used
        </span>
      </div>
      {usage.rows.length === 0 ? (
        <p>App usage will appear after your first dictation.</p>
      ) : (
        <ul className="usage-rows">
          {usage.rows.map((row) => (
            <li key={row.name} className="usage-row">
              <span className="usage-name">{row.name}</span>
              <span className="usage-bar">
                <span style={{ width: `${row.percent}%` }} />
              </span>
              <span className="usage-percent">{row.percent}%</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

interface ActivityProps {
  days: Map<string, number>;
  today: Date;
  offset: number;
  onMove: (by: number) => void;
}

function Activity({ days, today, offset, onMove }: ActivityProps) {
  const { weeks, months } = heatMap(today, offset);
  // The levels are relative to the busiest loaded day, shown in this period or not.
  const max = Math.max(0, ...days.values());
  const cell = (day: Date) => {
    const level = activityLevel(days.get(localDateKey(day)) ?? 0, max);
    const date = day.toLocaleDateString(undefined, {
      month: "long",
      day: "numeric",
      year: "numeric",
    });
    return (
      <span
        key={day.getTime()}
        className="heat-cell"
        data-level={level}
        role="img"
        aria-label={`${date}: ${LEVEL_NAMES[level]}`}
      />
    );
  };
  return (
    <div className="heat-map" role="group" aria-label="Dictation activity">
      <div className="heat-top">
        <button
          type="button"
          className="icon-button"
          aria-label="Previous activity period"
          onClick={() => onMove(-1)}
        >
          {actionIcons.previous}
        </button>
        <div className="heat-months">
          {months.map((month, at) => (
            <span key={`${at}-${month}`}>{month}</span>
          ))}
        </div>
        <button
          type="button"
          className="icon-button"
          aria-label="Next activity period"
          onClick={() => onMove(1)}
        >
          {actionIcons.next}
        </button>
      </div>
      <div className="heat-body">
        <div className="heat-days">
          {DAY_NAMES.map((name) => (
            <span key={name}>{name}</span>
          ))}
        </div>
        <div className="heat-grid">
          {weeks.map((week) => (
            <div key={week[0].getTime()} className="heat-week">
              {week.map(cell)}
            </div>
          ))}
        </div>
      </div>
      <Legend />
    </div>
  );
}

function Legend(): ReactNode {
  const levels: Level[] = [3, 2, 1, 0];
  return (
    <div className="heat-legend">
      <span>More</span>
      {levels.map((level) => (
        <span key={level} className="heat-cell" data-level={level} />
      ))}
      <span>Less</span>
    </div>
  );
}
