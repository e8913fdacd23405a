// A transport that records every call and subscription and answers from a script. The names it
// answers and delivers are the core's command and event tables' (and the shell's own: its
// "shell:..." commands and the updater's event), so a name the core does not have does not
// compile.
import type { CommandName } from "../src/bindings/commands";
import type { eventNames } from "../src/bindings/generated";
import type { DOWNLOAD_EVENT } from "../src/clients/update";
import { setTransport, type EventRecord, type Transport } from "../src/ipc/transport";

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => Promise<unknown> | unknown;

type ShellCommand = `shell:${string}`;
type EventName = (typeof eventNames)[keyof typeof eventNames] | typeof DOWNLOAD_EVENT;

export class FakeTransport implements Transport {
  readonly calls: Call[] = [];
  readonly listened: string[] = [];
  private readonly answers = new Map<string, Answer>();
  private readonly handlers = new Map<string, Set<(record: EventRecord) => void>>();

  answer(command: CommandName | ShellCommand, answer: Answer): this {
    this.answers.set(command, answer);
    return this;
  }

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const answer = this.answers.get(command);
    return Promise.resolve().then(() => (answer ? answer(args) : null));
  }

  async listen(event: string, handler: (record: EventRecord) => void) {
    this.listened.push(event);
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    const entry = (record: EventRecord) => handler(record);
    set.add(entry);
    return () => void set.delete(entry);
  }

  deliver(event: EventName, payload: unknown, target: string | null = null) {
    for (const handler of [...(this.handlers.get(event) ?? [])])
      handler({ event, payload, target });
  }

  listenerCount(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }
}

export function installFake(): FakeTransport {
  const fake = new FakeTransport();
  setTransport(fake);
  return fake;
}
