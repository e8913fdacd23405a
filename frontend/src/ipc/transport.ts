// The page's one way out: the shell's bridge, which the shell injects into every page before the
// page's own scripts run (`window.__corvane`). A call answers once: the reply, or a rejection
// with the command's error value (a JSON value, usually a code string); an Error object means the
// call itself failed. Events arrive as records of the event's name, its payload and the label of
// the window it was addressed to (null for every window).
//
// Tests install a transport of their own with setTransport.

export interface EventRecord<P = unknown> {
  event: string;
  payload: P;
  target: string | null;
}

export type Unlisten = () => void;

export interface Transport {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (record: EventRecord) => void): Promise<Unlisten>;
}

interface ShellBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (record: EventRecord) => void): Unlisten;
}

declare global {
  interface Window {
    __corvane?: ShellBridge;
  }
}

function bridge(): ShellBridge {
  const found = window.__corvane;
  if (!found) throw new Error("Corvane shell bridge is missing");
  return found;
}

// The shell's own commands are named "shell:<group>.<command>"; the shell checks each against
// its permission table for the calling window before it runs.
export const shellEventListen = "shell:event.listen";
export const shellEventUnlisten = "shell:event.unlisten";

const shellTransport: Transport = {
  invoke: (command, args) => bridge().invoke(command, args),
  async listen(event, handler) {
    const shell = bridge();
    await shell.invoke(shellEventListen, { event });
    const stop = shell.listen(event, handler);
    let done = false;
    return () => {
      if (done) return;
      done = true;
      stop();
      shell.invoke(shellEventUnlisten, { event }).catch(() => undefined);
    };
  },
};

let current: Transport = shellTransport;

export function transport(): Transport {
  return current;
}

// Replaces the transport (tests); answers the one it replaced.
export function setTransport(next: Transport): Transport {
  const previous = current;
  current = next;
  return previous;
}
