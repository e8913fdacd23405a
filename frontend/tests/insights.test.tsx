import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { DictationRecord, HistoryStats } from "../src/bindings/types";
import { HubClient } from "../src/clients/hub";
import { localDateKey } from "../src/views/history/days";
import {
  activityByDay,
  activityLevel,
  appUsage,
  heatMap,
  speedRanking,
} from "../src/views/insights/figures";
import { InsightsView } from "../src/views/insights/InsightsView";
import type { FakeTransport } from "./fakeTransport";
import { dictation } from "./historyFixture";
import { hubCore, settle } from "./hubFixture";

beforeAll(() => {
  process.env.TZ = "America/New_York";
});

const at = (local: string, app: string | null = "Mail") => ({
  ...dictation(new Date(local).toISOString()),
  source_app_name: app,
});

describe("insight figures", () => {
  it.each([
    [20, "Top 99%", 1],
    [10, "Top 99%", 1],
    [40, "Top 69%", 31],
    [60, "Top 28%", 72],
    [100, "Top 3%", 97],
    [120, "Top 0.8%", 99.2],
    [150, "Top 0.1%", 99.9],
    [400, "Top 0.1%", 99.9],
    [0, "No ranking", 0],
    [-5, "No ranking", 0],
    [Number.NaN, "No ranking", 0],
    [Number.POSITIVE_INFINITY, "No ranking", 0],
  ])("a speed of %d wpm reads %s with the gauge at %d%%", (wpm, label, fill) => {
    expect(speedRanking(wpm)).toMatchObject({ label, fill });
  });

  it.each([
    [1, [1], [1]],
    [3, [1, 2, 3], [1, 2, 3]],
    [9, [3, 6, 7, 9, 0], [1, 2, 3, 3, 0]],
    [0, [0], [0]],
  ])("with a busiest day of %i, counts %j are levels %j", (max, counts, levels) => {
    expect(counts.map((count) => activityLevel(count, max))).toEqual(levels);
  });

  it("counts applications by trimmed name, others under Other apps, six rows of all the names", () => {
    const apps = [
      "Mail",
      " Mail ",
      "Notes",
      "Notes",
      "Slack",
      "Safari",
      "Pages",
      "Terminal",
      null,
      "  ",
    ];
    const usage = appUsage(apps.map((app) => at("2026-06-10T10:00", app)));
    expect(usage.distinct).toBe(7);
    expect(usage.rows).toEqual([
      { name: "Mail", count: 2, percent: 20 },
      { name: "Notes", count: 2, percent: 20 },
      { name: "Other apps", count: 2, percent: 20 },
      { name: "Pages", count: 1, percent: 10 },
      { name: "Safari", count: 1, percent: 10 },
      { name: "Slack", count: 1, percent: 10 },
    ]);
    expect(appUsage([])).toEqual({ distinct: 0, rows: [] });
  });

  it("counts each dictation on its local calendar day, across midnight and a daylight-saving change", () => {
    const days = activityByDay([
      at("2026-03-08T00:30"),
      at("2026-03-08T01:59"),
      at("2026-03-08T03:01"),
      at("2026-03-08T23:59"),
      at("2026-03-09T00:00"),
    ]);
    expect([...days]).toEqual([
      ["2026-03-08", 4],
      ["2026-03-09", 1],
    ]);
  });

  it("lays out 16 weeks from Sunday to Saturday ending with the current week, moved by periods", () => {
    // Wednesday 2026-03-11, three days after the clocks went forward.
    const today = new Date("2026-03-11T09:00");
    const keys = (offset: number) =>
      heatMap(today, offset).weeks.map((week) => week.map(localDateKey));
    const now = keys(0);
    expect(now).toHaveLength(16);
    expect(now.flat()).toHaveLength(112);
    expect(now[15]).toEqual([
      "2026-03-08",
      "2026-03-09",
      "2026-03-10",
      "2026-03-11",
      "2026-03-12",
      "2026-03-13",
      "2026-03-14",
    ]);
    expect(now[0][0]).toBe("2025-11-23");
    // Every day once, none skipped at either change of the clocks.
    expect(new Set(now.flat()).size).toBe(112);
    expect(keys(1)[0][0]).toBe("2026-03-15");
    expect(keys(-1)[15][6]).toBe("2025-11-22");
    expect(heatMap(today, 0).months).toEqual(["Nov", "Dec", "Jan", "Feb", "Mar"]);
    // A period whose first week holds the 1st labels it once.
    expect(heatMap(new Date("2026-02-04T09:00"), 0).months).toEqual([
      "Oct",
      "Nov",
      "Dec",
      "Jan",
      "Feb",
    ]);
  });
});

const stats = {
  total_words: 48210,
  average_wpm: 60,
  current_streak_days: 5,
  words_corrected: 30,
  dictionary_fixes: 12,
};

describe("the insights view", () => {
  let fake: FakeTransport;
  let history: DictationRecord[];
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date("2026-06-10T12:00"), toFake: ["Date"] });
    history = [];
    fake = hubCore()
      .answer("get_history_stats", () => stats)
      .answer("search_history", ({ limit, offset }) =>
        history.slice(Number(offset), Number(offset) + Number(limit)),
      );
  });
  afterEach(() => vi.useRealTimers());

  const show = async () => {
    const view = render(
      <StrictMode>
        <InsightsView
          client={new HubClient()}
          navigate={() => undefined}
          reopenOnboarding={() => undefined}
        />
      </StrictMode>,
    );
    await settle(30);
    return view;
  };
  const reads = () => fake.calls.filter((c) => c.command === "search_history").map((c) => c.args);
  const cells = () => screen.getAllByRole("img").filter((e) => e.classList.contains("heat-cell"));
  const active = () =>
    cells()
      .filter((c) => c.dataset.level !== "0")
      .map((c) => c.getAttribute("aria-label"));

  it("shows the cards, the applications and the streak from the statistics and the newest dictations", async () => {
    history = [
      at("2026-06-10T09:00", "Mail"),
      at("2026-06-10T08:00", "Mail"),
      at("2026-06-09T23:30", "Notes"),
      at("2026-06-09T22:00", null),
    ];
    await show();
    expect(screen.getByRole("region", { name: "Corvane Insights" })).toBeTruthy();
    const summary = screen.getByRole("region", { name: "Usage summary" });
    expect(within(summary).getByRole("img").getAttribute("aria-label")).toBe(
      "Average dictation speed: 60 words per minute. Top 28%.",
    );
    const texts = (selector: string) =>
      [...summary.querySelectorAll(selector)].map((e) => e.textContent);
    expect(texts(".insight-figure")).toEqual(["60", "42", "48,210"]);
    expect(texts(".insight-caption")).toEqual([
      "Words per minuteCompared to global typing speeds",
      "Fixes made by Corvane",
      "Total words dictated",
    ]);
    expect(texts(".insight-lines li")).toEqual([
      '30 words correctedFiller words like "um," "like," and other corrections',
      "12 dictionary fixesCorrections from your snippets and dictionary",
      "This computer",
      "Private local history",
    ]);
    expect(
      screen
        .getByRole("button", { name: "About words corrected" })
        .getAttribute("aria-describedby"),
    ).toBeTruthy();
    expect(screen.getAllByRole("tooltip").map((t) => t.textContent)).toEqual([
      "Compared to global typing speeds",
      'Filler words like "um," "like," and other corrections',
      "Corrections from your snippets and dictionary",
    ]);

    const usage = screen.getByRole("region", { name: "Desktop usage" });
    expect(usage.textContent).toContain("3 apps used");
    expect([...usage.querySelectorAll(".usage-row")].map((r) => r.textContent)).toEqual([
      "Mail50%",
      "Notes25%",
      "Other apps25%",
    ]);

    const streak = screen.getByRole("region", { name: "5 day streak" });
    expect(within(streak).getByRole("heading").textContent).toBe("5 day streak");
    expect(cells()).toHaveLength(112);
    expect(active()).toEqual(["June 9, 2026: medium activity", "June 10, 2026: medium activity"]);
    expect(reads()).toEqual([{ query: "", limit: 100, offset: 0 }]);
  });

  it("reads at most ten pages and counts only the newest 1000, with the totals of the whole history", async () => {
    const newest = Date.parse("2026-06-10T15:00:00Z");
    history = Array.from({ length: 1250 }, (_, i) => ({
      ...dictation(new Date(newest - i * 3_600_000).toISOString()),
      source_app_name: i < 1000 ? "Mail" : "Notes",
    }));
    await show();
    expect(reads().map((r) => r.offset)).toEqual([0, 100, 200, 300, 400, 500, 600, 700, 800, 900]);
    expect(screen.getByRole("region", { name: "Desktop usage" }).textContent).toContain(
      "1 app used",
    );
    expect(screen.getByRole("region", { name: "Usage summary" }).textContent).toContain("48,210");
  });

  it("stops reading at a short or an empty page", async () => {
    history = Array.from({ length: 200 }, (_, i) => at(`2026-06-0${1 + (i % 9)}T10:00`));
    await show();
    // Two full pages, then an empty third.
    expect(reads().map((r) => r.offset)).toEqual([0, 100, 200]);
  });

  it("moves the heat map by periods without bounds; the next period has no activity", async () => {
    history = [at("2026-06-10T09:00"), at("2026-02-25T09:00"), at("2026-02-20T09:00")];
    await show();
    // The period runs from Sunday 2026-02-22 to Saturday 2026-06-13.
    expect(active()).toEqual(["February 25, 2026: low activity", "June 10, 2026: low activity"]);
    fireEvent.click(screen.getByRole("button", { name: "Next activity period" }));
    expect(active()).toEqual([]);
    expect(cells()[0].getAttribute("aria-label")).toBe("June 14, 2026: no activity");
    fireEvent.click(screen.getByRole("button", { name: "Previous activity period" }));
    fireEvent.click(screen.getByRole("button", { name: "Previous activity period" }));
    expect(cells()[111].getAttribute("aria-label")).toBe("February 21, 2026: no activity");
    expect(active()).toEqual(["February 20, 2026: low activity"]);
    for (let i = 0; i < 5; i++)
      fireEvent.click(screen.getByRole("button", { name: "Previous activity period" }));
    expect(cells()).toHaveLength(112);
    expect(active()).toEqual([]);
  });

  it("shows zeros, No ranking and the empty usage when a read fails", async () => {
    history = [at("2026-06-10T09:00")];
    fake.answer("get_history_stats", () => Promise.reject("database_unavailable"));
    await show();
    expect(
      screen
        .getByRole("region", { name: "Usage summary" })
        .querySelector('[role="img"]')
        ?.getAttribute("aria-label"),
    ).toBe("Average dictation speed: 0 words per minute. No ranking.");
    expect(screen.getByText("App usage will appear after your first dictation.")).toBeTruthy();
    expect(screen.getByRole("region", { name: "0 day streak" })).toBeTruthy();
    expect(active()).toEqual([]);
  });

  it("zeroes and reads again at every history change, dropping answers from before it", async () => {
    history = [at("2026-06-10T09:00")];
    await show();
    const held: ((v: HistoryStats) => void)[] = [];
    fake.answer("get_history_stats", () => new Promise((resolve) => held.push(resolve)));
    act(() => fake.deliver("history://changed", null));
    await settle();
    expect(screen.getByRole("region", { name: "0 day streak" })).toBeTruthy();
    act(() => fake.deliver("history://changed", null));
    await settle();
    held[1]({ ...stats, current_streak_days: 9 });
    held[0]({ ...stats, current_streak_days: 1 });
    await settle(30);
    expect(screen.getByRole("region", { name: "9 day streak" })).toBeTruthy();
  });
});
