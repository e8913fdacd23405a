import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { DictationRecord, HistoryStats } from "../src/bindings/types";
import { HubClient } from "../src/clients/hub";
import { ToastProvider } from "../src/toasts";
import { dayLabel, groupByDay } from "../src/views/history/days";
import { DictationView } from "../src/views/history/DictationView";
import type { FakeTransport } from "./fakeTransport";
import { dictation } from "./historyFixture";
import { hubCore, settle } from "./hubFixture";

// A zone with daylight-saving changes: 2026-03-08 has 23 hours and 2026-11-01 has 25.
beforeAll(() => {
  process.env.TZ = "America/New_York";
});

// n dictations a minute apart, the newest first, ending at the given time.
function rows(
  n: number,
  newest = Date.parse("2026-06-10T15:00:00Z"),
  prefix = "Row",
): DictationRecord[] {
  return Array.from({ length: n }, (_, i) =>
    dictation(new Date(newest - i * 60_000).toISOString(), `${prefix} ${i}`),
  );
}

describe("history days", () => {
  // Local times in New York; "now" is the first column.
  it.each([
    ["2026-06-10T00:05", "2026-06-10T00:01", "Today"],
    ["2026-06-10T00:05", "2026-06-09T23:59", "Yesterday"],
    ["2026-03-09T10:00", "2026-03-08T01:00", "Yesterday"],
    ["2026-03-09T10:00", "2026-03-07T23:30", "March 7"],
    ["2026-03-08T23:00", "2026-03-07T23:30", "Yesterday"],
    ["2026-11-02T00:30", "2026-11-01T23:30", "Yesterday"],
    ["2026-11-02T00:30", "2026-10-31T23:30", "October 31"],
    ["2026-01-02T09:00", "2025-12-30T09:00", "December 30, 2025"],
  ])("now %s: a dictation at %s is under %s", (now, at, label) => {
    expect(dayLabel(new Date(at), new Date(now))).toBe(label);
  });

  it("groups by the local day, in the order of each group's first item", () => {
    const now = new Date("2026-03-09T10:00");
    const items = [
      dictation(new Date("2026-03-09T00:10").toISOString(), "just after midnight"),
      dictation(new Date("2026-03-08T23:50").toISOString(), "just before midnight"),
      dictation(new Date("2026-03-08T03:10").toISOString(), "after the clocks went forward"),
      dictation(new Date("2026-03-08T01:50").toISOString(), "before the clocks went forward"),
      dictation(new Date("2026-03-07T12:00").toISOString(), "the day before"),
    ];
    // The last two are 5 hours apart in UTC but on different UTC days; locally they share one.
    expect(groupByDay(items, now).map((g) => [g.label, g.items.map((i) => i.transcript)])).toEqual([
      ["Today", ["just after midnight"]],
      [
        "Yesterday",
        ["just before midnight", "after the clocks went forward", "before the clocks went forward"],
      ],
      ["March 7", ["the day before"]],
    ]);
  });
});

const stats = {
  total_words: 12345,
  average_wpm: 1234,
  current_streak_days: 4,
  words_corrected: 9,
  dictionary_fixes: 2,
} satisfies HistoryStats;

describe("the dictation view", () => {
  let fake: FakeTransport;
  let history: DictationRecord[];
  beforeEach(() => {
    history = [];
    fake = hubCore()
      .answer("get_history_stats", () => stats)
      .answer("search_history", ({ query, limit, offset }) =>
        history
          .filter((d) => d.transcript.toLowerCase().includes(String(query).toLowerCase()))
          .slice(Number(offset), Number(offset) + Number(limit)),
      );
  });
  afterEach(() => vi.useRealTimers());

  const show = async () => {
    const view = render(
      <StrictMode>
        <ToastProvider>
          <DictationView
            client={new HubClient()}
            navigate={() => undefined}
            reopenOnboarding={() => undefined}
          />
        </ToastProvider>
      </StrictMode>,
    );
    await settle();
    return view;
  };
  const searches = () =>
    fake.calls.filter((c) => c.command === "search_history").map((c) => c.args);
  const transcripts = () => [...document.querySelectorAll(".row-text")].map((e) => e.textContent);
  const figures = () =>
    [...document.querySelectorAll(".figure")].map(
      (f) => `${f.querySelector("dd")?.textContent} ${f.querySelector("dt")?.textContent}`,
    );
  const earlier = () => screen.queryByRole("button", { name: "Load earlier dictations" });
  const toastTitles = () =>
    [...document.querySelectorAll(".toast-title")].map((e) => e.textContent);

  it("shows the totals and the newest page under its day labels", async () => {
    vi.useFakeTimers({ now: new Date("2026-06-10T12:00"), toFake: ["Date"] });
    history = [
      dictation(new Date("2026-06-10T00:01").toISOString(), "Just after midnight"),
      dictation(new Date("2026-06-09T23:59").toISOString(), "Just before midnight"),
      dictation(new Date("2026-05-02T09:05").toISOString(), "In May"),
    ];
    await show();
    expect(screen.getByRole("region", { name: "Corvane Hub" })).toBeTruthy();
    expect(figures()).toEqual(["12.3K total words", "1,234 wpm", "4 day streak"]);
    const list = screen.getByRole("region", { name: "Dictation history" });
    expect(
      within(list)
        .getAllByRole("heading", { level: 2 })
        .map((h) => h.textContent),
    ).toEqual(["Today", "Yesterday", "May 2"]);
    expect(
      within(list)
        .getAllByRole("listitem")
        .map((li) => li.querySelector(".row-time")?.textContent),
    ).toEqual(["12:01 AM", "11:59 PM", "9:05 AM"]);
    expect(searches()).toEqual([{ query: "", limit: 24, offset: 0 }]);
    expect(earlier()).toBeNull();
  });

  it("pages by 24: a full page offers earlier dictations, a short one ends the list", async () => {
    history = rows(47);
    await show();
    expect(transcripts()).toHaveLength(24);
    fireEvent.click(earlier()!);
    await settle();
    expect(searches().at(-1)).toEqual({ query: "", limit: 24, offset: 24 });
    expect(transcripts()).toHaveLength(47);
    expect(transcripts()[24]).toBe("Row 24");
    expect(earlier()).toBeNull();

    // A following page of none removes the button too.
    history = rows(48);
    act(() => fake.deliver("history://changed", null));
    await settle();
    fireEvent.click(earlier()!);
    await settle();
    expect(earlier()).toBeTruthy();
    fireEvent.click(earlier()!);
    await settle();
    expect(searches().at(-1)).toEqual({ query: "", limit: 24, offset: 48 });
    expect(transcripts()).toHaveLength(48);
    expect(earlier()).toBeNull();
  });

  it("searches 180 ms after the last keystroke and at once when the query is cleared", async () => {
    vi.useFakeTimers();
    history = [
      ...rows(3, undefined, "lunch"),
      ...rows(2, Date.parse("2026-06-01T10:00:00Z"), "budget"),
    ];
    await show();
    const field = screen.getByRole("searchbox", { name: "Search dictations" });
    expect(field.getAttribute("placeholder")).toBe("Search your words");
    fireEvent.change(field, { target: { value: "bu" } });
    act(() => {
      vi.advanceTimersByTime(100);
    });
    fireEvent.change(field, { target: { value: "budget" } });
    act(() => {
      vi.advanceTimersByTime(179);
    });
    await settle();
    expect(searches()).toHaveLength(1);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    await settle();
    expect(searches().map((s) => s.query)).toEqual(["", "budget"]);
    expect(transcripts()).toEqual(["budget 0", "budget 1"]);

    fireEvent.change(field, { target: { value: "nothing like it" } });
    act(() => {
      vi.advanceTimersByTime(180);
    });
    await settle();
    expect(screen.getByText("No dictations match this search")).toBeTruthy();
    expect(screen.getByText("Try a word or phrase you remember.")).toBeTruthy();

    fireEvent.change(field, { target: { value: "" } });
    await settle();
    expect(searches().map((s) => s.query)).toEqual(["", "budget", "nothing like it", ""]);
    expect(transcripts()).toHaveLength(5);
  });

  it("shows the placeholders while loading, and the first-use empty state", async () => {
    let answer: (items: DictationRecord[]) => void = () => undefined;
    fake.answer("search_history", () => new Promise((resolve) => (answer = resolve)));
    await show();
    expect(screen.getByRole("group", { name: "Loading dictations" }).children).toHaveLength(3);
    answer([]);
    await settle();
    expect(screen.queryByRole("group", { name: "Loading dictations" })).toBeNull();
    expect(screen.getByText("Your first dictation will appear here")).toBeTruthy();
    expect(screen.getByText("Your saved words will stay private on this computer.")).toBeTruthy();
  });

  it("falls back to zeros and an empty list when the reads fail", async () => {
    fake.answer("get_history_stats", () => Promise.reject("database_unavailable"));
    fake.answer("search_history", () => Promise.reject("database_unavailable"));
    await show();
    expect(figures()).toEqual(["0 total words", "0 wpm", "0 day streak"]);
    expect(screen.getByText("Your first dictation will appear here")).toBeTruthy();
  });

  it("starts again from offset 0 with zeroed figures when the history changes while a page is on its way", async () => {
    history = rows(30);
    await show();
    const held: ((items: DictationRecord[]) => void)[] = [];
    fake.answer("search_history", () => new Promise((resolve) => held.push(resolve)));
    fake.answer("get_history_stats", () => new Promise(() => undefined));
    fireEvent.click(earlier()!);
    await settle();
    act(() => fake.deliver("history://changed", null));
    await settle();
    expect(figures()).toEqual(["0 total words", "0 wpm", "0 day streak"]);
    expect(searches().slice(-2)).toEqual([
      { query: "", limit: 24, offset: 24 },
      { query: "", limit: 24, offset: 0 },
    ]);
    // The earlier page answers last and is dropped; the fresh first page is shown.
    held[1](rows(2, undefined, "Fresh"));
    held[0](rows(6, undefined, "Stale"));
    await settle();
    expect(transcripts()).toEqual(["Fresh 0", "Fresh 1"]);
  });

  it("drops a page of earlier dictations when the query changed meanwhile, and says when one fails", async () => {
    history = rows(30);
    await show();
    let answer: (items: DictationRecord[]) => void = () => undefined;
    fake.answer("search_history", ({ offset }) =>
      offset === 24 ? new Promise((resolve) => (answer = resolve)) : rows(1, undefined, "Match"),
    );
    fireEvent.click(earlier()!);
    vi.useFakeTimers();
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "Match" } });
    act(() => {
      vi.advanceTimersByTime(180);
    });
    await settle();
    answer(rows(6, undefined, "Stale"));
    await settle();
    expect(transcripts()).toEqual(["Match 0"]);

    vi.useRealTimers();
    history = rows(30);
    fake.answer("search_history", ({ offset }) =>
      offset === 0 ? history.slice(0, 24) : Promise.reject("database_unavailable"),
    );
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "" } });
    await settle();
    fireEvent.click(earlier()!);
    await settle();
    expect(toastTitles()).toEqual(["Could not load earlier dictations"]);
    expect(transcripts()).toHaveLength(24);
  });

  it("copies a transcript under one toast, and says when it cannot", async () => {
    history = rows(2);
    await show();
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole("button", { name: "Copy Row 0" }));
    await settle();
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    fireEvent.click(screen.getByRole("button", { name: "Copy Row 1" }));
    await settle();
    expect(fake.calls.filter((c) => c.command === "copy_text").map((c) => c.args)).toEqual([
      { text: "Row 0" },
      { text: "Row 1" },
    ]);
    expect(toastTitles()).toEqual(["Copied"]);
    // The second copy started the 1500 ms again.
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(toastTitles()).toEqual(["Copied"]);
    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(toastTitles()).toEqual([]);

    fake.answer("copy_text", () => Promise.reject("clipboard_unavailable"));
    fireEvent.click(screen.getByRole("button", { name: "Copy Row 0" }));
    await settle();
    expect(toastTitles()).toEqual(["Could not copy this dictation"]);
  });

  it("deletes after the confirmation; a failure keeps the dialog open; keeping returns the focus", async () => {
    history = rows(3);
    await show();
    const menuButton = screen.getByRole("button", { name: "More actions for Row 1" });
    fireEvent.click(menuButton);
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete Row 1" }));
    const dialog = screen.getByRole("alertdialog", { name: "Delete dictation?" });
    expect(within(dialog).getByText('"Row 1" will be removed from this computer.')).toBeTruthy();
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Keep it" }));

    fireEvent.click(within(dialog).getByRole("button", { name: "Keep it" }));
    await settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(document.activeElement).toBe(
      screen.getByRole("button", { name: "More actions for Row 1" }),
    );
    expect(fake.calls.some((c) => c.command === "delete_dictation")).toBe(false);

    fireEvent.click(screen.getByRole("button", { name: "More actions for Row 1" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete Row 1" }));
    fake.answer("delete_dictation", () => Promise.reject("database_unavailable"));
    fireEvent.click(screen.getByRole("button", { name: "Delete dictation" }));
    await settle();
    expect(screen.getByRole("alertdialog", { name: "Delete dictation?" })).toBeTruthy();
    expect(toastTitles()).toEqual(["Could not delete this dictation"]);

    fake.answer("delete_dictation", () => null);
    fireEvent.click(screen.getByRole("button", { name: "Delete dictation" }));
    await settle();
    expect(fake.calls.filter((c) => c.command === "delete_dictation").map((c) => c.args)).toEqual([
      { id: history[1].id },
      { id: history[1].id },
    ]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(transcripts()).toEqual(["Row 0", "Row 2"]);
    expect(toastTitles()).toContain("Dictation deleted");
    expect(document.activeElement).toBe(
      screen.getByRole("searchbox", { name: "Search dictations" }),
    );
  });

  it("closes the confirmation when the history changes", async () => {
    history = rows(2);
    await show();
    fireEvent.click(screen.getByRole("button", { name: "More actions for Row 0" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete Row 0" }));
    act(() => fake.deliver("history://changed", null));
    await settle();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(fake.listenerCount("history://changed")).toBe(1);
  });
});
