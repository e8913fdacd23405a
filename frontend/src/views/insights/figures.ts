// The insights computed in the page from the statistics and the newest dictations: the speed's
// rank against a log-normal model of typing speeds, the applications dictated into, the activity
// per local day, and the heat map's days, levels and month labels.
import type { DictationRecord } from "../../bindings/types";
import { localDateKey } from "../history/days";

// Typing speeds: mean 51.56 words per minute with log-variance ln 1.1534888815729682.
const MEAN_WPM = 51.56;
const SIGMA2 = Math.log(1.1534888815729682);
const SIGMA = Math.sqrt(SIGMA2);
const MU = Math.log(MEAN_WPM) - SIGMA2 / 2;

// Abramowitz and Stegun 7.1.26.
export function erf(x: number): number {
  if (x < 0) return -erf(-x);
  const t = 1 / (1 + 0.3275911 * x);
  const poly =
    t *
    (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
  return 1 - poly * Math.exp(-x * x);
}

export interface SpeedRanking {
  // The share of typists faster than this speed, in percent; null when there is no ranking.
  top: number | null;
  label: string;
  // How much of the gauge is filled, in percent.
  fill: number;
}

export function speedRanking(wpm: number): SpeedRanking {
  if (!Number.isFinite(wpm) || wpm <= 0) return { top: null, label: "No ranking", fill: 0 };
  const z = (Math.log(wpm) - MU) / SIGMA;
  const phi = (1 + erf(z / Math.SQRT2)) / 2;
  const clamped = Math.min(99, Math.max(0.1, (1 - phi) * 100));
  const top = clamped < 1 ? Math.round(clamped * 10) / 10 : Math.floor(clamped + 0.5);
  return { top, label: `Top ${top}%`, fill: Math.round((100 - top) * 10) / 10 };
}

export interface UsageRow {
  name: string;
  count: number;
  percent: number;
}

export interface Usage {
  distinct: number;
  rows: UsageRow[];
}

export const OTHER_APPS = "Other apps";
const USAGE_ROWS = 6;

export function appUsage(items: DictationRecord[]): Usage {
  const counts = new Map<string, number>();
  for (const item of items) {
    const name = item.source_app_name?.trim() || OTHER_APPS;
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  const rows = [...counts]
    .map(([name, count]) => ({ name, count, percent: Math.round((count * 100) / items.length) }))
    .sort((a, b) => b.count - a.count || a.name.localeCompare(b.name));
  return { distinct: counts.size, rows: rows.slice(0, USAGE_ROWS) };
}

// Dictations per local date (YYYY-MM-DD) in the page's time zone.
export function activityByDay(items: DictationRecord[]): Map<string, number> {
  const days = new Map<string, number>();
  for (const item of items) {
    const key = localDateKey(new Date(item.created_at_utc));
    days.set(key, (days.get(key) ?? 0) + 1);
  }
  return days;
}

export type Level = 0 | 1 | 2 | 3;
export const LEVEL_NAMES = [
  "no activity",
  "low activity",
  "medium activity",
  "high activity",
] as const;

export function activityLevel(count: number, max: number): Level {
  if (count === 0 || max === 0) return 0;
  const low = Math.max(1, Math.floor(max / 3));
  const mid = Math.max(low + 1, Math.floor((2 * max) / 3));
  return count <= low ? 1 : count <= mid ? 2 : 3;
}

export const WEEKS = 16;
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

export interface HeatMap {
  // WEEKS columns of seven local dates, Sunday first.
  weeks: Date[][];
  months: string[];
}

// The 16 weeks that end with the current week (offset 0), moved by whole periods of 16 weeks.
export function heatMap(today: Date, offset: number): HeatMap {
  const firstDay = today.getDate() - today.getDay() + offset * WEEKS * 7 - (WEEKS - 1) * 7;
  const weeks = Array.from({ length: WEEKS }, (_, w) =>
    // Built from the calendar fields, so a daylight-saving change never skips or repeats a day.
    Array.from(
      { length: 7 },
      (_, d) => new Date(today.getFullYear(), today.getMonth(), firstDay + w * 7 + d),
    ),
  );
  const months: string[] = [];
  weeks.forEach((week, w) => {
    const first = week.find((day) => day.getDate() === 1);
    if (first) months.push(MONTHS[first.getMonth()]);
    else if (w === 0) months.push(MONTHS[week[0].getMonth()]);
  });
  return { weeks, months };
}
