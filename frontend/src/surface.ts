// Which of the four windows this page is: the `surface` query parameter, "hub" when it is
// missing or names no other window.
export type Surface = "hub" | "notetaker" | "scratchpad" | "bar";

export function readSurface(search: string): Surface {
  const value = new URLSearchParams(search).get("surface");
  return value === "bar" || value === "scratchpad" || value === "notetaker" ? value : "hub";
}
