import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DictionaryEntry } from "../src/bindings/types";
import { HubClient } from "../src/clients/hub";
import { DictionaryView } from "../src/views/dictionary/DictionaryView";
import type { FakeTransport } from "./fakeTransport";
import { hubCore, settle } from "./hubFixture";

let serial = 0;
function entry(preferred: string, extra: Partial<DictionaryEntry> = {}): DictionaryEntry {
  return {
    id: `entry-${++serial}`,
    kind: "vocabulary",
    preferred_text: preferred,
    normalized_preferred: preferred.toLowerCase(),
    recognized_text: null,
    normalized_recognized: null,
    source: "manual",
    enabled: true,
    applied_count: 0,
    last_applied_at_utc: null,
    created_at_utc: "2026-06-01T10:00:00.000Z",
    updated_at_utc: "2026-06-01T10:00:00.000Z",
    ...extra,
  };
}

const learned = () =>
  entry("Kubernetes", {
    kind: "replacement",
    recognized_text: "cooper netties",
    source: "learned",
  });

describe("the dictionary view", () => {
  let fake: FakeTransport;
  let entries: DictionaryEntry[];
  beforeEach(() => {
    entries = [];
    // Pages of the stored entries; a cursor is the offset of the next page.
    fake = hubCore().answer("search_dictionary", ({ query, limit, cursor }) => {
      const matching = entries.filter((e) =>
        `${e.preferred_text} ${e.recognized_text ?? ""}`
          .toLowerCase()
          .includes(String(query).toLowerCase()),
      );
      const from = cursor === null ? 0 : Number(cursor);
      const to = from + Number(limit);
      return {
        items: matching.slice(from, to),
        next_cursor: to < matching.length ? String(to) : null,
      };
    });
  });
  afterEach(() => vi.useRealTimers());

  const show = async () => {
    const view = render(
      <StrictMode>
        <DictionaryView
          client={new HubClient()}
          navigate={() => undefined}
          reopenOnboarding={() => undefined}
        />
      </StrictMode>,
    );
    await settle();
    return view;
  };
  const reads = () =>
    fake.calls.filter((c) => c.command === "search_dictionary").map((c) => c.args);
  const saves = () =>
    fake.calls.filter((c) => c.command === "save_dictionary_entry").map((c) => c.args.input);
  const rows = () =>
    [...document.querySelectorAll(".list-row .row-text")].map((e) => e.textContent);
  const dialog = () => screen.getByRole("dialog");
  const saveButton = (name = "Add word") =>
    within(dialog()).getByRole("button", { name }) as HTMLButtonElement;
  const type = (name: string, value: string) =>
    fireEvent.change(within(dialog()).getByRole("textbox", { name }), { target: { value } });

  it("lists replacements and words, learned ones marked, and pages by cursor", async () => {
    entries = [
      learned(),
      entry("Zürich"),
      ...Array.from({ length: 50 }, (_, i) => entry(`Word ${i}`)),
    ];
    await show();
    expect(screen.getByRole("region", { name: "Corvane Dictionary" })).toBeTruthy();
    // Strict mode opens the view twice; every read so far is of the first page.
    expect(new Set(reads().map((r) => JSON.stringify(r)))).toEqual(
      new Set(['{"query":"","limit":50,"cursor":null}']),
    );
    expect(rows().slice(0, 2)).toEqual([
      "cooper netties → KubernetesLearned automatically",
      "Zürich",
    ]);
    expect(screen.getByRole("button", { name: "Edit Kubernetes" }).getAttribute("title")).toBe(
      "Edit Kubernetes",
    );
    expect(rows()).toHaveLength(50);
    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    await settle();
    expect(reads().at(-1)).toEqual({ query: "", limit: 50, cursor: "50" });
    expect(rows()).toHaveLength(52);
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
  });

  it("searches 180 ms after the last change and shows the empty states", async () => {
    vi.useFakeTimers();
    await show();
    expect(screen.getByText("No saved words yet")).toBeTruthy();
    entries = [entry("Zürich"), entry("Corvane")];
    const field = screen.getByRole("searchbox", { name: "Search dictionary" });
    expect(field.getAttribute("placeholder")).toBe("Search words");
    const opening = reads().length;
    fireEvent.change(field, { target: { value: "zü" } });
    act(() => {
      vi.advanceTimersByTime(179);
    });
    await settle();
    expect(reads()).toHaveLength(opening);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    await settle();
    expect(reads().at(-1)).toEqual({ query: "zü", limit: 50, cursor: null });
    expect(rows()).toEqual(["Zürich"]);
    fireEvent.change(field, { target: { value: "nowhere" } });
    act(() => {
      vi.advanceTimersByTime(180);
    });
    await settle();
    expect(screen.getByText("No matching words")).toBeTruthy();
    expect(screen.getByText("Search the preferred spelling or what Corvane hears.")).toBeTruthy();
    fireEvent.change(field, { target: { value: "" } });
    await settle();
    expect(rows()).toEqual(["Zürich", "Corvane"]);
  });

  it("keeps the shown entries and says so when a read fails", async () => {
    entries = [entry("Corvane")];
    await show();
    const reread = () => {
      fireEvent.change(screen.getByRole("searchbox"), { target: { value: "C" } });
      fireEvent.change(screen.getByRole("searchbox"), { target: { value: "" } });
    };
    fake.answer("search_dictionary", () => Promise.reject("database_unavailable"));
    reread();
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Could not read the local dictionary.");
    expect(rows()).toEqual(["Corvane"]);

    fake.answer("search_dictionary", () => ({ items: entries, next_cursor: "1" }));
    reread();
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    fake.answer("search_dictionary", () => Promise.reject("invalid_cursor"));
    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Could not read more dictionary entries.");
  });

  it("adds a word without reloading the page: trims nothing itself, allows 60 code points after trimming", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Add new" }));
    expect(dialog().getAttribute("aria-label")).toBe("Add to vocabulary");
    const field = within(dialog()).getByRole("textbox", { name: "Add a new word" });
    expect(document.activeElement).toBe(field);
    expect(field.getAttribute("maxLength")).toBe("60");
    expect(within(dialog()).queryByRole("button", { name: "Close" })).toBeNull();
    expect(saveButton().disabled).toBe(true);
    type("Add a new word", "   ");
    expect(saveButton().disabled).toBe(true);
    // 60 code points, some outside the basic plane, with spaces around them.
    const sixty = "ü".repeat(50) + "😀".repeat(10);
    type("Add a new word", `  ${sixty}  `);
    expect(saveButton().disabled).toBe(false);
    type("Add a new word", `${sixty}x`);
    expect(saveButton().disabled).toBe(true);
    type("Add a new word", `  ${sixty}  `);

    fake.answer("save_dictionary_entry", ({ input }) => {
      entries = [entry((input as { preferred_text: string }).preferred_text.trim())];
      return entries[0];
    });
    const before = reads().length;
    fireEvent.submit(dialog().querySelector("form")!);
    await settle();
    expect(saves()).toEqual([{ kind: "vocabulary", id: null, preferred_text: `  ${sixty}  ` }]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(reads()).toHaveLength(before + 1);
    expect(rows()).toEqual([sixty]);
  });

  it("adds a correction; an empty misspelling keeps the save button off; Control+Enter saves", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Add new" }));
    fireEvent.click(within(dialog()).getByRole("switch", { name: "Correct a misspelling" }));
    expect(document.activeElement).toBe(
      within(dialog()).getByRole("textbox", { name: "Misspelling" }),
    );
    type("Correct spelling", "Kubernetes");
    expect(saveButton().disabled).toBe(true);
    fireEvent.keyDown(within(dialog()).getByRole("textbox", { name: "Correct spelling" }), {
      key: "Enter",
      ctrlKey: true,
    });
    await settle();
    expect(saves()).toEqual([]);
    type("Misspelling", "cooper netties");
    expect(saveButton().disabled).toBe(false);
    fireEvent.keyDown(within(dialog()).getByRole("textbox", { name: "Misspelling" }), {
      key: "Enter",
      ctrlKey: true,
    });
    await settle();
    expect(saves()).toEqual([
      {
        kind: "replacement",
        id: null,
        recognized_text: "cooper netties",
        preferred_text: "Kubernetes",
      },
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    ["duplicate_vocabulary", "That vocabulary entry already exists."],
    ["duplicate_replacement", "That heard phrase already has a correction."],
    ["missing_recognized_text", "Enter what Corvane consistently hears."],
    ["invalid_phrase", "Enter a valid word or phrase."],
    ["conflict", "Could not save this dictionary entry."],
    [new Error("bridge gone"), "Could not save this dictionary entry."],
  ])("a save that fails with %s keeps the dialog open with its text", async (failure, text) => {
    await show();
    fake.answer("save_dictionary_entry", () => Promise.reject(failure));
    fireEvent.click(screen.getByRole("button", { name: "Add new" }));
    type("Add a new word", "Corvane");
    fireEvent.click(saveButton());
    await settle();
    expect(within(dialog()).getByRole("alert").textContent).toBe(text);
    expect(within(dialog()).getByRole("textbox", { name: "Add a new word" })).toHaveProperty(
      "value",
      "Corvane",
    );
    // Closing clears the dialog and its text.
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Add new" }));
    expect(within(dialog()).getByRole("textbox", { name: "Add a new word" })).toHaveProperty(
      "value",
      "",
    );
  });

  it("edits a learned replacement as a replacement, without the switch", async () => {
    entries = [learned()];
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Edit Kubernetes" }));
    expect(dialog().getAttribute("aria-label")).toBe("Edit replacement");
    expect(within(dialog()).queryByRole("switch")).toBeNull();
    expect(within(dialog()).getByRole("button", { name: "Close" })).toBeTruthy();
    expect(within(dialog()).getByRole("textbox", { name: "Misspelling" })).toHaveProperty(
      "value",
      "cooper netties",
    );
    type("Correct spelling", "Kubernetes!");
    fireEvent.click(saveButton("Save changes"));
    await settle();
    expect(saves()).toEqual([
      {
        kind: "replacement",
        id: entries[0].id,
        recognized_text: "cooper netties",
        preferred_text: "Kubernetes!",
      },
    ]);
  });

  it("opens the add dialog from the guide and its example words; the guide returns when the view opens again", async () => {
    const view = await show();
    const guide = screen.getByRole("region", { name: "Corvane spells the way you do." });
    fireEvent.click(within(guide).getByRole("button", { name: "Kraków" }));
    expect(within(dialog()).getByRole("textbox", { name: "Add a new word" })).toHaveProperty(
      "value",
      "Kraków",
    );
    fireEvent.keyDown(dialog(), { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(within(guide).getByRole("button", { name: "Add new word" }));
    expect(within(dialog()).getByRole("textbox", { name: "Add a new word" })).toHaveProperty(
      "value",
      "",
    );
    fireEvent.keyDown(dialog(), { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Dismiss dictionary guide" }));
    expect(screen.queryByRole("region", { name: "Corvane spells the way you do." })).toBeNull();
    view.unmount();
    await show();
    expect(screen.getByRole("region", { name: "Corvane spells the way you do." })).toBeTruthy();
  });

  it("deletes after the confirmation; a failure keeps it open with the page's text behind it", async () => {
    entries = [entry("Corvane"), entry("Zürich")];
    await show();
    const ask = () => {
      fireEvent.click(screen.getByRole("button", { name: "More actions for Zürich" }));
      fireEvent.click(screen.getByRole("menuitem", { name: "Delete Zürich" }));
      return screen.getByRole("alertdialog", { name: "Delete entry?" });
    };
    let confirm = ask();
    expect(within(confirm).getByText('"Zürich" will be removed from this computer.')).toBeTruthy();
    fireEvent.click(within(confirm).getByRole("button", { name: "Keep it" }));
    await settle();
    expect(document.activeElement).toBe(
      screen.getByRole("button", { name: "More actions for Zürich" }),
    );

    confirm = ask();
    fake.answer("delete_dictionary_entry", () => Promise.reject("database_unavailable"));
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete entry" }));
    await settle();
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    expect(screen.getByText("Could not delete this entry.")).toBeTruthy();

    const id = entries[1].id;
    fake.answer("delete_dictionary_entry", () => {
      entries = entries.filter((e) => e.id !== id);
      return null;
    });
    fireEvent.click(
      within(screen.getByRole("alertdialog")).getByRole("button", { name: "Delete entry" }),
    );
    await settle();
    expect(
      fake.calls.filter((c) => c.command === "delete_dictionary_entry").map((c) => c.args),
    ).toEqual([{ id }, { id }]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(rows()).toEqual(["Corvane"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
