// What the notetaker views make of a note: times and dates as they are shown, the transcript as
// text, the Markdown export, search matching, the hub's row preview and the blocks of the
// summary preview.
import type { NotetakerNote, NotetakerSegment, NotetakerSource } from "../bindings/types";

const pad = (value: number) => String(value).padStart(2, "0");

// Minutes (no hour field: 75 minutes read 75:00) and seconds.
export function formatClock(ms: number): string {
  const seconds = Math.floor(ms / 1000);
  return `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

// "MMM d, yyyy · HH:mm" in the local time zone.
export function formatNoteDate(ms: number): string {
  const at = new Date(ms);
  return `${MONTHS[at.getMonth()]} ${at.getDate()}, ${at.getFullYear()} · ${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

export function sourceLabel(source: NotetakerSource | string): string {
  if (source === "microphone") return "Microphone";
  if (source === "system_audio") return "System audio";
  return "Recording gap";
}

export function transcriptText(segments: NotetakerSegment[]): string {
  return segments
    .map((s) => `[${formatClock(s.start_ms)}] ${sourceLabel(s.source)}: ${s.text}`)
    .join("\n\n");
}

export function markdownExport(note: NotetakerNote): string {
  const lines = [
    `# ${note.title}`,
    "",
    `Date: ${formatNoteDate(note.created_at)}`,
    `Duration: ${formatClock(note.duration_ms)}`,
    "",
    "## My thoughts",
    "",
    note.thoughts,
    "",
    "## Transcript",
    "",
    transcriptText(note.segments),
    "",
    "## Summary",
    "",
    note.summary,
  ];
  return lines.join("\n") + "\n";
}

// The lower-cased transcript of each listed note and its answer to the last query, kept while
// the note's segments are the same: the list is read whole on every change, and most notes in it
// have not changed. Segments are only ever added, and each commit moves updated_at, so the count
// and updated_at identify them.
interface KeptTranscript {
  count: number;
  updatedAt: number;
  text: string;
  query: string;
  matched: boolean;
}
const transcripts = new Map<string, KeptTranscript>();

function transcriptMatches(note: NotetakerNote, wanted: string): boolean {
  let kept = transcripts.get(note.id);
  if (!kept || kept.count !== note.segments.length || kept.updatedAt !== note.updated_at) {
    const text = note.segments
      .map((s) => s.text)
      .join("\n")
      .toLowerCase();
    kept = {
      count: note.segments.length,
      updatedAt: note.updated_at,
      text,
      query: "",
      matched: false,
    };
    transcripts.set(note.id, kept);
  } else if (kept.query === wanted) {
    return kept.matched;
  }
  kept.query = wanted;
  kept.matched = kept.text.includes(wanted);
  return kept.matched;
}

// A note matches when the lower-cased query is in its title, thoughts, summary or any segment's
// text (joined with line feeds); an empty query matches every note.
export function noteMatches(note: NotetakerNote, query: string): boolean {
  const wanted = query.toLowerCase();
  if (wanted === "") return true;
  const fields = `${note.title}\n${note.thoughts}\n${note.summary}`.toLowerCase();
  if (fields.includes(wanted)) return true;
  if (note.segments.length === 0) return false;
  if (transcriptMatches(note, wanted)) return true;
  // The query may span the end of the summary and the start of the first segment.
  const first = note.segments[0].text.slice(0, wanted.length).toLowerCase();
  return `${fields.slice(-wanted.length)}\n${first}`.includes(wanted);
}

export function matchingNotes(notes: NotetakerNote[], query: string): NotetakerNote[] {
  return query === "" ? notes : notes.filter((note) => noteMatches(note, query));
}

// The hub row's preview: the summary without heading marks and bullets, else the first segment's
// text, else the thoughts.
export function notePreview(note: NotetakerNote): string {
  const summary = note.summary
    .split("\n")
    .map((line) => line.replace(/^#+ /, "").replace(/^[-*] /, ""))
    .join("\n")
    .trim();
  return summary || note.segments[0]?.text || note.thoughts || "No transcript yet";
}

export type SummaryBlock =
  | { kind: "heading"; text: string }
  | { kind: "list"; items: string[] }
  | { kind: "paragraph"; lines: string[] };

const HEADING = /^#{1,6}\s+(\S.*)$/;
const ITEM = /^\s*[-*]\s+(\S.*)$/;

export function summaryBlocks(summary: string): SummaryBlock[] {
  const blocks: SummaryBlock[] = [];
  let paragraph: string[] | null = null;
  let list: string[] | null = null;
  for (const line of summary.split("\n")) {
    const heading = HEADING.exec(line);
    const item = heading ? null : ITEM.exec(line);
    if (line.trim() === "") {
      paragraph = list = null;
    } else if (heading) {
      paragraph = list = null;
      blocks.push({ kind: "heading", text: heading[1] });
    } else if (item) {
      paragraph = null;
      if (!list) blocks.push({ kind: "list", items: (list = []) });
      list.push(item[1]);
    } else {
      list = null;
      if (!paragraph) blocks.push({ kind: "paragraph", lines: (paragraph = []) });
      paragraph.push(line);
    }
  }
  return blocks;
}
