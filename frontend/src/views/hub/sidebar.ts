// The sidebar's state: expanded or compact, remembered in local storage under "corvane.sidebar",
// and, in the narrow window, whether the sheet is open. A storage that refuses to read means
// expanded; one that refuses to write only forgets the state.
import { createStore, type Store } from "../../store";

export const SIDEBAR_KEY = "corvane.sidebar";

export interface SidebarState {
  compact: boolean;
  sheetOpen: boolean;
}

export type SidebarStore = Store<SidebarState> & { toggle(narrow: boolean): void };

function readCompact(storage: () => Storage): boolean {
  try {
    return storage().getItem(SIDEBAR_KEY) === "compact";
  } catch {
    return false;
  }
}

export function createSidebarStore(
  storage: () => Storage = () => window.localStorage,
): SidebarStore {
  const store = createStore<SidebarState>({ compact: readCompact(storage), sheetOpen: false });
  return {
    ...store,
    // In the narrow window the toggle opens or closes the sheet; otherwise it switches the
    // column between expanded and compact and remembers that.
    toggle(narrow) {
      if (narrow) {
        store.set((s) => ({ ...s, sheetOpen: !s.sheetOpen }));
        return;
      }
      const compact = !store.get().compact;
      store.set((s) => ({ ...s, compact }));
      try {
        storage().setItem(SIDEBAR_KEY, compact ? "compact" : "expanded");
      } catch {
        // Only the remembered state is lost.
      }
    },
  };
}
