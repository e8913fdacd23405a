// The hub's line icons, drawn on a 20 px grid in the current text colour.
import type { ReactNode } from "react";

export function Icon({ children }: { children: ReactNode }) {
  return (
    <svg
      className="icon"
      width="18"
      height="18"
      viewBox="0 0 20 20"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.6"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export const icons = {
  dictation: (
    <Icon>
      <rect x="7" y="2.5" width="6" height="10" rx="3" />
      <path d="M4.5 9.5a5.5 5.5 0 0 0 11 0M10 15v2.5" />
    </Icon>
  ),
  notetaker: (
    <Icon>
      <path d="M5 2.5h7l3.5 3.5v11.5H5z" />
      <path d="M12 2.5V6h3.5M7.5 10h5M7.5 13h5" />
    </Icon>
  ),
  insights: (
    <Icon>
      <path d="M3 17h14M5.5 14V9M10 14V4.5M14.5 14v-7" />
    </Icon>
  ),
  dictionary: (
    <Icon>
      <path d="M4 4.5A2 2 0 0 1 6 2.5h10v13H6a2 2 0 0 0-2 2z" />
      <path d="M4 17.5V4.5M8 6.5h5" />
    </Icon>
  ),
  snippets: (
    <Icon>
      <path d="M7 5 2.5 10 7 15M13 5l4.5 5-4.5 5" />
    </Icon>
  ),
  settings: (
    <Icon>
      <circle cx="10" cy="10" r="2.5" />
      <path d="M10 2.5v2M10 15.5v2M2.5 10h2M15.5 10h2M4.7 4.7l1.4 1.4M13.9 13.9l1.4 1.4M4.7 15.3l1.4-1.4M13.9 6.1l1.4-1.4" />
    </Icon>
  ),
  help: (
    <Icon>
      <circle cx="10" cy="10" r="7.5" />
      <path d="M7.8 7.8a2.3 2.3 0 1 1 3.2 2.1c-.6.3-1 .8-1 1.5v.4M10 14.3v.1" />
    </Icon>
  ),
  sidebar: (
    <Icon>
      <rect x="2.5" y="3.5" width="15" height="13" rx="2.5" />
      <path d="M7.5 3.5v13" />
    </Icon>
  ),
  download: (
    <Icon>
      <path d="M10 3v9.5M6 8.5l4 4 4-4M4 16.5h12" />
    </Icon>
  ),
};

// The product's initial as an image: a rounded square in the brand colour with a "C".
export function Initial() {
  return (
    <svg className="wordmark-initial" width="22" height="22" viewBox="0 0 22 22" aria-hidden="true">
      <rect width="22" height="22" rx="6" fill="var(--brand)" />
      <path
        d="M14.6 7.6a4.6 4.6 0 1 0 0 6.8"
        fill="none"
        stroke="#fff"
        strokeWidth="2.4"
        strokeLinecap="round"
      />
    </svg>
  );
}
