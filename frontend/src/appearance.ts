// The page's colour scheme: the user's appearance setting, where "system" follows the desktop's
// scheme as the page's media query reports it (the shell keeps that to the desktop's scheme, and
// forces it for light and dark, in every window). The root carries the scheme in force as
// data-theme, which the style sheets' colours follow, and as color-scheme, which form controls
// and scroll bars follow. Pages that never read the settings follow the desktop.
import type { Appearance } from "./bindings/types";

let chosen: Appearance = "system";
let media: MediaQueryList | null = null;
let root: HTMLElement | null = null;

function paint() {
  if (!root) return;
  const theme = chosen === "system" ? (media?.matches ? "dark" : "light") : chosen;
  root.dataset.theme = theme;
  root.style.colorScheme = theme;
}

// Once, when the page starts: shows the desktop's scheme until the settings say otherwise, and
// follows the desktop's changes while the setting is "system".
export function startAppearance(doc: Document) {
  root = doc.documentElement;
  media = doc.defaultView?.matchMedia?.("(prefers-color-scheme: dark)") ?? null;
  media?.addEventListener("change", paint);
  paint();
}

export function applyAppearance(appearance: Appearance) {
  chosen = appearance === "light" || appearance === "dark" ? appearance : "system";
  paint();
}
