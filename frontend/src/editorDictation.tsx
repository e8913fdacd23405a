// The editor dictation bridge's link to the core: requests addressed to this window, and the
// answer to each. Only a failed call counts as a failure of the reply; an error code in the
// answer is ignored.
import { createContext, useContext, type ReactNode } from "react";
import { commands } from "./bindings/commands";
import { events } from "./bindings/events";
import type { LocalDictationRequest } from "./bindings/types";
import type { Unlisten } from "./ipc/transport";

export interface EditorDictationTransport {
  listen(handler: (request: LocalDictationRequest) => void): Promise<Unlisten>;
  reply(requestId: string, accepted: boolean): Promise<void>;
}

export function editorDictationTransport(windowLabel: string): EditorDictationTransport {
  return {
    listen: (handler) => events.editorDictationRequest.onWindow(windowLabel).listen((r) => handler(r.payload)),
    async reply(requestId, accepted) {
      await commands.replyEditorDictation(requestId, accepted);
    },
  };
}

const EditorDictationContext = createContext<EditorDictationTransport | null>(null);

export function useEditorDictation(): EditorDictationTransport | null {
  return useContext(EditorDictationContext);
}

export function EditorDictationBridge({
  transport,
  children,
}: {
  transport: EditorDictationTransport;
  children: ReactNode;
}) {
  return <EditorDictationContext.Provider value={transport}>{children}</EditorDictationContext.Provider>;
}
