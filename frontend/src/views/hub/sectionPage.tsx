// What a section page is given, and the frame every section page draws itself in.
import type { ReactNode } from "react";
import type { NotetakerClient } from "../../clients/notetaker";
import type { HubClient } from "../../clients/hub";
import type { EntryId } from "./sections";

export interface SectionPageProps {
  client: HubClient;
  notetaker?: NotetakerClient;
  navigate: (entry: EntryId) => void;
  reopenOnboarding: () => void;
}

// The frame of a section page: its landmark, named after the section, its heading and the
// header's actions.
export function SectionPage({
  label,
  heading,
  actions,
  children,
}: {
  label: string;
  heading: string;
  actions?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="section-page" aria-label={label}>
      <div className="section-header">
        <h1>{heading}</h1>
        {actions}
      </div>
      {children}
    </section>
  );
}
