import { describe, expect, it } from "vitest";
import {
  formatClock,
  markdownExport,
  matchingNotes,
  notePreview,
  summaryBlocks,
  transcriptText,
} from "../src/notetaker/format";
import { makeNote } from "./notetakerFixture";

const segment = (
  id: string,
  source: "microphone" | "system_audio" | "gap",
  start_ms: number,
  text: string,
) => ({
  id,
  source,
  start_ms,
  end_ms: start_ms + 1000,
  text,
});

describe("notetaker formats", () => {
  it.each([
    [0, "00:00"],
    [59_999, "00:59"],
    [61_500, "01:01"],
    [75 * 60_000, "75:00"],
    [125 * 60_000 + 7_000, "125:07"],
  ])("writes %i ms as %s", (ms, text) => expect(formatClock(ms)).toBe(text));

  it("exports a note as Markdown, every line ending in one line feed", () => {
    const at = new Date(2026, 2, 4, 9, 5).getTime();
    const note = makeNote("a", {
      title: "Design review",
      created_at: at,
      duration_ms: 75 * 60_000,
      thoughts: "Ask about the budget.",
      summary: "## Decisions\n- Ship it",
      segments: [
        segment("s1", "microphone", 61_500, "Let's start."),
        segment("s2", "gap", 120_000, ""),
        segment("s3", "system_audio", 125_000, "Sounds good."),
      ],
    });
    expect(markdownExport(note)).toBe(
      [
        "# Design review",
        "",
        "Date: Mar 4, 2026 · 09:05",
        "Duration: 75:00",
        "",
        "## My thoughts",
        "",
        "Ask about the budget.",
        "",
        "## Transcript",
        "",
        "[01:01] Microphone: Let's start.",
        "",
        "[02:00] Recording gap: ",
        "",
        "[02:05] System audio: Sounds good.",
        "",
        "## Summary",
        "",
        "## Decisions",
        "- Ship it",
        "",
      ].join("\n"),
    );
    expect(transcriptText([])).toBe("");
  });

  it("renders a summary as headings, one list per run of items and paragraphs with their lines", () => {
    expect(
      summaryBlocks(
        "## Plan\n- one\n* two\nplain line\n####### not a heading\n\n  - after a blank\nnext",
      ),
    ).toEqual([
      { kind: "heading", text: "Plan" },
      { kind: "list", items: ["one", "two"] },
      { kind: "paragraph", lines: ["plain line", "####### not a heading"] },
      { kind: "list", items: ["after a blank"] },
      { kind: "paragraph", lines: ["next"] },
    ]);
  });

  it("matches a query in the title, thoughts, summary or transcript, ignoring case", () => {
    const notes = [
      makeNote("title", { title: "Budget Review" }),
      makeNote("thoughts", { thoughts: "ask about BUDGET" }),
      makeNote("transcript", { segments: [segment("s", "microphone", 0, "The budget is fine")] }),
      makeNote("across", { summary: "over", segments: [segment("t", "microphone", 0, "lap")] }),
      makeNote("none", { title: "Standup" }),
    ];
    const ids = (query: string) => matchingNotes(notes, query).map((n) => n.id);
    expect(ids("budget")).toEqual(["title", "thoughts", "transcript"]);
    expect(ids("over\nlap")).toEqual(["across"]);
    expect(ids("")).toHaveLength(5);
    // A new segment is found although the note was matched before without it.
    const grown = [
      ...notes[2].segments,
      segment("u", "system_audio", 15_000, "Agreed, ship Friday"),
    ];
    notes[2] = { ...notes[2], updated_at: notes[2].updated_at + 1, segments: grown };
    expect(ids("friday")).toEqual(["transcript"]);
  });

  it.each([
    [{ summary: "# Notes\n- first point\n* second" }, "Notes\nfirst point\nsecond"],
    [{ summary: "  ", segments: [segment("s", "microphone", 0, "Hello there")] }, "Hello there"],
    [{ thoughts: "Mine" }, "Mine"],
    [{}, "No transcript yet"],
  ])("previews %j as %j", (fields, preview) =>
    expect(notePreview(makeNote("a", fields))).toBe(preview),
  );
});
