// Work that only a page someone sees needs, such as a timed re-read of what the system allows:
// a window that is hidden leaves its page "hidden", and each read asks the core, which asks the
// system. `whenShown(run)` runs `run` now when the page is shown, else once it is shown again,
// and answers a function that cancels a wait not yet over.
export function whenShown(run: () => void): () => void {
  if (document.visibilityState !== "hidden") {
    run();
    return () => undefined;
  }
  const onChange = () => {
    if (document.visibilityState === "hidden") return;
    document.removeEventListener("visibilitychange", onChange);
    run();
  };
  document.addEventListener("visibilitychange", onChange);
  return () => document.removeEventListener("visibilitychange", onChange);
}
