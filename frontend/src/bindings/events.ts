// The page's typed listeners for the core's events, whose names and payload types are generated
// from the core's event list (generated.ts). Each entry listens to the event addressed to any
// window, or (`onWindow`) only to the event addressed to one window. A handler gets the shell's
// event record; the payload is its `payload` field. listen resolves to the unlisten function; once
// removes itself after the first delivery. Pages only listen: the core alone sends events.
import { transport, type EventRecord, type Unlisten } from "../ipc/transport";
import { eventNames, type EventPayloads } from "./generated";

export type EventHandler<P> = (record: EventRecord<P>) => void;

export interface EventListeners<P> {
  listen(handler: EventHandler<P>): Promise<Unlisten>;
  once(handler: EventHandler<P>): Promise<Unlisten>;
}

export interface EventBinding<P> extends EventListeners<P> {
  readonly name: string;
  onWindow(label: string): EventListeners<P>;
}

function listeners<P>(name: string, target: string | null): EventListeners<P> {
  const listen = (handler: EventHandler<P>) =>
    transport().listen(name, (record) => {
      if (target === null || record.target === target) handler(record as EventRecord<P>);
    });
  return {
    listen,
    async once(handler) {
      let unlisten: Unlisten | null = null;
      let fired = false;
      unlisten = await listen((record) => {
        if (fired) return;
        fired = true;
        unlisten?.();
        handler(record);
      });
      if (fired) unlisten();
      return unlisten;
    },
  };
}

function event<P>(name: string): EventBinding<P> {
  return { name, ...listeners<P>(name, null), onWindow: (label) => listeners<P>(name, label) };
}

export type Events = { readonly [K in keyof EventPayloads]: EventBinding<EventPayloads[K]> };

export const events: Events = Object.freeze(
  Object.fromEntries(Object.entries(eventNames).map(([key, name]) => [key, event(name)])),
) as unknown as Events;
