// The hub's sidebar entries and the page each section shows. A section's view plugs in here, in
// `sectionPages`, and gets SectionPageProps; the shell draws it in the page area.
import type { ComponentType, ReactNode } from "react";
import { DictionaryView } from "../dictionary/DictionaryView";
import { HelpView } from "../help/HelpView";
import { DictationView } from "../history/DictationView";
import { HubNotetakerSection } from "../notetaker/HubNotetakerSection";
import { InsightsView } from "../insights/InsightsView";
import { SnippetsView } from "../snippets/SnippetsView";
import { icons } from "./icons";
import type { SectionPageProps } from "./sectionPage";

export type { SectionPageProps };

export type SectionId = "dictation" | "notetaker" | "insights" | "dictionary" | "snippets" | "help";
// "settings" is an entry of the sidebar but not a section: it opens the settings dialog.
export type EntryId = SectionId | "settings";

export interface Entry {
  id: EntryId;
  label: string;
  icon: ReactNode;
}

export const primaryEntries: Entry[] = [
  { id: "dictation", label: "Dictation", icon: icons.dictation },
  { id: "notetaker", label: "Notetaker", icon: icons.notetaker },
  { id: "insights", label: "Insights", icon: icons.insights },
  { id: "dictionary", label: "Dictionary", icon: icons.dictionary },
  { id: "snippets", label: "Snippets", icon: icons.snippets },
];

export const utilityEntries: Entry[] = [
  { id: "settings", label: "Settings", icon: icons.settings },
  { id: "help", label: "Help", icon: icons.help },
];

export const sectionPages: Record<SectionId, ComponentType<SectionPageProps>> = {
  dictation: DictationView,
  notetaker: HubNotetakerSection,
  insights: InsightsView,
  dictionary: DictionaryView,
  snippets: SnippetsView,
  help: HelpView,
};
