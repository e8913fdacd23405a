// Local calendar days of the history: the day a UTC timestamp falls on in the page's time zone,
// the labels of the day groups and the rows' times. Every difference between days is taken
// between local midnights and rounded, so a day with a daylight-saving change still counts as one.
import type { DictationRecord } from "../../bindings/types";

const DAY_MS = 86_400_000;

export function localMidnight(at: Date): Date {
  return new Date(at.getFullYear(), at.getMonth(), at.getDate());
}

// Whole days from `day` to `today`, both local dates.
export function dayDifference(today: Date, day: Date): number {
  return Math.round((localMidnight(today).getTime() - localMidnight(day).getTime()) / DAY_MS);
}

// The ISO form YYYY-MM-DD of a local date.
export function localDateKey(at: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

export function dayLabel(day: Date, now: Date): string {
  const difference = dayDifference(now, day);
  if (difference === 0) return "Today";
  if (difference === 1) return "Yesterday";
  return day.toLocaleDateString(undefined, {
    month: "long",
    day: "numeric",
    ...(day.getFullYear() === now.getFullYear() ? {} : { year: "numeric" }),
  });
}

export function rowTime(createdAtUtc: string): string {
  return new Date(createdAtUtc).toLocaleTimeString(undefined, {
    hour: "numeric",
    minute: "2-digit",
  });
}

export interface DayGroup {
  key: string;
  label: string;
  items: DictationRecord[];
}

// Groups in the order of their first item; the items keep the order they came in.
export function groupByDay(items: DictationRecord[], now: Date): DayGroup[] {
  const groups = new Map<string, DayGroup>();
  for (const item of items) {
    const created = new Date(item.created_at_utc);
    const key = localDateKey(created);
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { key, label: dayLabel(created, now), items: [] }));
    group.items.push(item);
  }
  return [...groups.values()];
}
