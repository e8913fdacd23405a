// The page's start: which surface it is, the clients its views use, and the root view.
import { StrictMode, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { startAppearance } from "./appearance";
import { NotetakerClient } from "./clients/notetaker";
import { ScratchpadClient } from "./clients/scratchpad";
import { UpdateClient } from "./clients/update";
import { HubClient } from "./clients/hub";
import { EditorDictationBridge, editorDictationTransport } from "./editorDictation";
import { notetakerStoreFor } from "./notetaker/notetakerStore";
import { readSurface, type Surface } from "./surface";
import { ToastProvider } from "./toasts";
import { HubApp } from "./views/HubApp";
import { NotetakerWorkspace } from "./views/notetaker/NotetakerWorkspace";
import { ScratchpadWindow } from "./views/ScratchpadWindow";

export interface Started {
  surface: Surface;
  root: Root;
  // Ends the page's view and everything it started (the notetaker store's timers and
  // subscriptions), so that nothing of it calls the core afterwards.
  stop(): void;
}

export function start(doc: Document, search: string): Started {
  const surface = readSurface(search);
  const element = doc.getElementById("root");
  if (!element) throw new Error("Corvane root element is missing");

  const client = new HubClient();
  const updates = new UpdateClient();
  const notetaker =
    surface === "hub" || surface === "notetaker" ? new NotetakerClient() : undefined;
  // The store starts with the page and keeps the edits for its whole life.
  const store = notetaker ? notetakerStoreFor(notetaker) : undefined;
  void store?.initialize();
  const endStore = () => store?.dispose();
  doc.defaultView?.addEventListener("pagehide", endStore, { once: true });
  const scratchpad = surface === "scratchpad" ? new ScratchpadClient() : undefined;
  const dictation = editorDictationTransport(surface);

  doc.documentElement.dataset.surface = surface;
  startAppearance(doc);

  let view: ReactNode;
  if (scratchpad) {
    view = <ScratchpadWindow client={scratchpad} />;
  } else if (surface === "notetaker" && notetaker) {
    view = <NotetakerWorkspace client={notetaker} floating />;
  } else {
    view = (
      <HubApp
        client={client}
        notetaker={notetaker}
        updates={updates}
        surface={surface === "bar" ? "bar" : "hub"}
      />
    );
  }
  if (surface !== "bar") {
    view = (
      <ToastProvider>
        <EditorDictationBridge transport={dictation}>{view}</EditorDictationBridge>
      </ToastProvider>
    );
  }
  const root = createRoot(element);
  root.render(<StrictMode>{view}</StrictMode>);
  const stop = () => {
    doc.defaultView?.removeEventListener("pagehide", endStore);
    root.unmount();
    endStore();
  };
  return { surface, root, stop };
}
