import { describe, expect, it } from "vitest";
import type { OnboardingStepId, PracticeOutput } from "../src/bindings/types";
import { gestureRuleHolds, outputBelongs } from "../src/views/onboarding/practiceRules";
import { sanitizePracticeHtml } from "../src/views/onboarding/sanitize";
import { speedResult, timeSavedText, type PracticeAttempt } from "../src/views/onboarding/speed";
import {
  backStep,
  nextStep,
  phaseOf,
  progressPercent,
  stepOfProgress,
} from "../src/views/onboarding/steps";
import { barHeight, voiceLevel } from "../src/views/onboarding/VoiceLevel";

describe("the gesture each practice step teaches", () => {
  const none = { sawHeld: false, sawAutonomous: false };
  const held = { sawHeld: true, sawAutonomous: false };
  const handsFree = { sawHeld: false, sawAutonomous: true };
  it.each([
    ["message", held, true],
    ["message", handsFree, false],
    ["message", none, false],
    ["email", handsFree, true],
    ["email", held, false],
    ["list", held, true],
    ["list", handsFree, true],
    ["list", none, false],
  ] as const)("with the function key, %s after %o counts: %s", (step, gestures, counts) => {
    expect(gestureRuleHolds(step, gestures, false)).toBe(counts);
  });

  it("with a key combination any use of it counts on every step, and no use never does", () => {
    for (const step of ["message", "email", "list"] as const) {
      expect(gestureRuleHolds(step, held, true)).toBe(true);
      expect(gestureRuleHolds(step, handsFree, true)).toBe(true);
      expect(gestureRuleHolds(step, none, true)).toBe(false);
    }
  });

  it("takes only an output of the current session with text, words and a duration", () => {
    const output: PracticeOutput = {
      session_id: "s1",
      job_id: "j1",
      plain_text: "Hello team",
      rich_text_html: null,
      detected_language: null,
      source_word_count: 2,
      duration_ms: 900,
      model_id: "m",
      model_revision: "r",
      words_corrected: 0,
      dictionary_fixes: 0,
    };
    expect(outputBelongs(output, "s1")).toBe(true);
    expect(outputBelongs(output, "s2")).toBe(false);
    expect(outputBelongs({ ...output, plain_text: "  \n " }, "s1")).toBe(false);
    expect(outputBelongs({ ...output, source_word_count: 0 }, "s1")).toBe(false);
    expect(outputBelongs({ ...output, duration_ms: 0 }, "s1")).toBe(false);
  });
});

describe("the speed result", () => {
  const success = (
    step: "message" | "email" | "list",
    words: number,
    durationMs: number,
  ): PracticeAttempt => ({
    step,
    outcome: "success",
    words,
    durationMs,
  });

  it("gives 120 WPM and 20 seconds saved for 20 words in 10,000 ms, a skipped step counting for nothing", () => {
    const result = speedResult([
      success("message", 10, 5000),
      success("email", 10, 5000),
      { step: "list", outcome: "skipped" },
    ]);
    expect(result).toMatchObject({ words: 20, durationMs: 10000, wpm: 120, secondsSaved: 20 });
  });

  it("has no result under five words or without a duration, and no saving when typing is not slower", () => {
    expect(speedResult([success("message", 4, 2000)]).wpm).toBeNull();
    expect(speedResult([])).toMatchObject({ wpm: null, secondsSaved: null });
    // 40 words in 60 s is typing speed: nothing is saved.
    expect(speedResult([success("message", 40, 60000)])).toMatchObject({
      wpm: 40,
      secondsSaved: null,
    });
  });

  it("rounds the speed halves upward and the saving down", () => {
    // 7 words in 2800 ms are 150 WPM exactly.
    expect(speedResult([success("list", 7, 2800)]).wpm).toBe(150);
    // 5 words in 1920 ms = 156.25 → 156; typing 7500 ms → 5.58 s saved → 5.
    expect(speedResult([success("list", 5, 1920)])).toMatchObject({ wpm: 156, secondsSaved: 5 });
    // 11 words in 8000 ms = 82.5 → 83.
    expect(speedResult([success("list", 11, 8000)]).wpm).toBe(83);
  });

  it.each([
    [1, "1 second"],
    [59, "59 seconds"],
    [60, "1 minute"],
    [89, "1 minute"],
    [90, "2 minutes"],
    [150, "3 minutes"],
  ])("reads %i seconds saved as %s", (seconds, text) => {
    expect(timeSavedText(seconds)).toBe(text);
  });
});

describe("the steps", () => {
  it.each([
    ["welcome", "microphone"],
    ["languages", "shortcut"],
    ["email", "email"],
    ["complete", "microphone"],
    ["nonsense", "microphone"],
  ])("opens a stored %s on %s", (stored, step) => {
    // A stored step may be one this version does not know ("nonsense").
    const current_step = stored as OnboardingStepId;
    expect(stepOfProgress({ schema_version: 2, current_step, completed: false })).toBe(step);
  });

  it("moves forward and back through the table with its progress and phase", () => {
    expect([nextStep("list"), backStep("list"), progressPercent("list"), phaseOf("list")]).toEqual([
      "speed-result",
      "email",
      50,
      "learn",
    ]);
    expect([backStep("microphone"), progressPercent("shortcut"), phaseOf("shortcut")]).toEqual([
      null,
      12.5,
      "setup",
    ]);
    expect([nextStep("first-use"), progressPercent("complete")]).toEqual(["complete", 100]);
  });
});

describe("the voice level display", () => {
  it("takes nine times the larger of rms and 0.7 × peak, at most 1", () => {
    expect(voiceLevel(null)).toBe(0);
    expect(voiceLevel({ type: "level", rms: 0.05, peak: 0.02, elapsed_ms: 0 })).toBeCloseTo(0.45);
    expect(voiceLevel({ type: "level", rms: 0.01, peak: 0.1, elapsed_ms: 0 })).toBeCloseTo(0.63);
    expect(voiceLevel({ type: "level", rms: 0.5, peak: 1, elapsed_ms: 0 })).toBe(1);
  });

  it("sizes a bar by its state", () => {
    expect([
      barHeight("listening", 0.5, 0.8),
      barHeight("processing", 0.5, 0.5),
      barHeight("complete", 0, 1),
      barHeight("idle", 1, 0.5),
    ]).toEqual([15, 16, 17, 7]);
  });
});

describe("the practice output sanitiser", () => {
  it.each([
    [
      "<p>Hi <strong>team</strong>, <em>now</em><br></p>",
      "<p>Hi <strong>team</strong>, <em>now</em><br></p>",
    ],
    [
      "<ul><li>milk</li><li>eggs</li></ul><ol><li>one</li></ol>",
      "<ul><li>milk</li><li>eggs</li></ul><ol><li>one</li></ol>",
    ],
    ['<p class="x" style="color:red" onclick="go()">styled</p>', "<p>styled</p>"],
    ["<p>a<script>alert(1)</script>b</p>", "<p>aalert(1)b</p>"],
    ['<div><span>kept <strong>text</strong></span></div><img src="x" onerror="go()">', "kept text"],
    [
      '<a href=" https://example.com/a b?q=1 " target="_blank">link</a>',
      '<a href="https://example.com/a%20b?q=1" rel="noreferrer">link</a>',
    ],
    [
      '<a href="mailto:team@example.com">mail</a>',
      '<a href="mailto:team@example.com" rel="noreferrer">mail</a>',
    ],
    ["plain &lt;b&gt; text", "plain &lt;b&gt; text"],
  ])("turns %s into %s", (html, clean) => {
    expect(sanitizePracticeHtml(html)).toBe(clean);
  });

  it.each([
    ['<a href="javascript:alert(1)">x</a>'],
    ['<p>ok <a href="data:text/html,hi">x</a></p>'],
    ['<a href="/relative">x</a>'],
    ["<a>no address</a>"],
    ['<div><a href="ftp://example.com">hidden in a div</a></div>'],
  ])("refuses the whole of %s", (html) => {
    expect(sanitizePracticeHtml(html)).toBeNull();
  });
});
