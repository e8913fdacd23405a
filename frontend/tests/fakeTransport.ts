// A transport that records every call and subscription and answers from a script. Its script
// and its events are typed by the core's command and event tables: an answer is the command's
// reply as the core writes it (or a promise of it, rejected with a code or an error), an event's
// payload is the event's, and a name the core does not have does not compile. The shell's own
// commands ("shell:...") and the updater's event answer and carry what the shell's do.
import type { CommandData, CommandName } from "../src/bindings/commands";
import type { EventPayloads, eventNames } from "../src/bindings/generated";
import type { DOWNLOAD_EVENT } from "../src/clients/update";
import { setTransport, type EventRecord, type Transport } from "../src/ipc/transport";

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

type Answer<R = unknown> = (args: Record<string, unknown>) => Promise<R> | R;

// A command's reply on the wire (null for a command without one); the shell's own commands
// answer what they do.
type ShellCommand = `shell:${string}`;
type Replies = {
  [N in CommandName]: [CommandData<N>] extends [void] ? null | undefined : CommandData<N>;
};

type UnionToIntersection<U> = (U extends unknown ? (u: U) => void : never) extends (
  i: infer I,
) => void
  ? I
  : never;
type AnswerSignatures<Self> = UnionToIntersection<
  { [N in CommandName]: (command: N, answer: Answer<Replies[N]>) => Self }[CommandName]
> &
  ((command: ShellCommand, answer: Answer) => Self);

type EventNames = typeof eventNames;
type CoreEvent = EventNames[keyof EventNames];
type Payload<E> = E extends CoreEvent
  ? {
      [K in keyof EventNames]: EventNames[K] extends E ? EventPayloads[K] : never;
    }[keyof EventNames]
  : unknown;

export class FakeTransport implements Transport {
  readonly calls: Call[] = [];
  readonly listened: string[] = [];
  private readonly answers = new Map<string, Answer>();
  private readonly handlers = new Map<string, Set<(record: EventRecord) => void>>();

  // One signature a command, so that an answer is typed by its command's reply alone (a generic
  // one would widen a reply's literals before its command is known).
  readonly answer: AnswerSignatures<this> = (command: string, answer: Answer) => {
    this.answers.set(command, answer);
    return this;
  };

  // An answer that the command's reply does not type: for a test of what a caller does with
  // another reply, and for a scripted core whose one helper answers many commands.
  answerAnyReply(command: CommandName, answer: Answer): this {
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

  deliver<E extends CoreEvent | typeof DOWNLOAD_EVENT>(
    event: E,
    payload: Payload<E>,
    target: string | null = null,
  ) {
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
