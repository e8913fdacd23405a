// The hub application: the hub window's root view. The bar's page uses it too and shows nothing.
import { useEffect, useState } from "react";
import type { DictationSnapshot } from "../bindings/types";
import type { NotetakerClient } from "../clients/notetaker";
import type { UpdateClient } from "../clients/update";
import type { VellothClient } from "../clients/velloth";
import { ToastProvider } from "../toasts";

export interface HubAppProps {
  client: VellothClient;
  notetaker?: NotetakerClient;
  updates: UpdateClient;
  surface: "hub" | "bar";
}

export function HubApp({ client, surface }: HubAppProps) {
  if (surface === "bar") return null;
  return (
    <ToastProvider>
      <Hub client={client} />
    </ToastProvider>
  );
}

function Hub({ client }: { client: VellothClient }) {
  const [snapshot, setSnapshot] = useState<DictationSnapshot | null>(null);
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    client
      .listenState(setSnapshot)
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch(() => undefined);
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [client]);
  return (
    <main className="hub">
      <h1>Corvane</h1>
      <p data-testid="dictation-phase">
        {snapshot ? `Dictation: ${snapshot.phase.status}` : "Connecting to Corvane…"}
      </p>
    </main>
  );
}
