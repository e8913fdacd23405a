// The one failure of every client over the core's commands. An operation resolves, never
// rejects, to {status: "ok", data} or to {status: "error", error: CommandError}: the operation
// that failed and its code, which is a code of the vocabulary of the command that answered,
// "transport" when the call got no answer (what was thrown is the cause), or a code of the
// client's own for a failure it names itself. The code's type is exactly those codes, so a view
// that branches on a failure switches on it and a code the command cannot answer does not
// compile.
import type { Result } from "../bindings/commands";
import { err, ok } from "../bindings/result";

export type Transport = "transport";

export class CommandError<Code extends string = string> extends Error {
  readonly operation: string;
  readonly code: Code;
  readonly cause: unknown;

  // `subject` names who could not complete the operation in the message ("Scratchpad").
  constructor(subject: string, operation: string, code: Code, cause?: unknown) {
    super(`${subject} could not complete ${operation}`);
    this.name = "CommandError";
    this.operation = operation;
    this.code = code;
    this.cause = cause;
  }
}

export type ClientResult<V, Code extends string> = Result<V, CommandError<Code>>;

// The code of a client's result, and every code that any operation of a client can answer: what
// a view that keeps a failure to branch on it later holds.
export type FailureCode<R> =
  Awaited<R> extends Result<unknown, CommandError<infer Code>> ? Code : never;
export type ClientFailureCode<Client> = {
  [K in keyof Client]: Client[K] extends (...args: never[]) => infer R ? FailureCode<R> : never;
}[keyof Client];

export interface CommandRunner {
  failure<Code extends string>(operation: string, code: Code, cause?: unknown): CommandError<Code>;
  // A command that may fail with a code of its vocabulary.
  run<D, Code extends string>(
    operation: string,
    call: () => Promise<Result<D, Code>>,
  ): Promise<ClientResult<D, Code | Transport>>;
  // The same, for an operation whose answer is only that it was done.
  runVoid<Code extends string>(
    operation: string,
    call: () => Promise<Result<unknown, Code>>,
  ): Promise<ClientResult<undefined, Code | Transport>>;
  // A plain command, or anything else that fails only by throwing (a subscription).
  attempt<D>(operation: string, call: () => Promise<D>): Promise<ClientResult<D, Transport>>;
}

export function commandRunner(subject: string): CommandRunner {
  const failure = <Code extends string>(operation: string, code: Code, cause?: unknown) =>
    new CommandError(subject, operation, code, cause);
  const attempt = async <D>(operation: string, call: () => Promise<D>) => {
    try {
      return ok(await call());
    } catch (error) {
      return err(failure(operation, "transport" as const, error));
    }
  };
  const run = async <D, Code extends string>(
    operation: string,
    call: () => Promise<Result<D, Code>>,
  ): Promise<ClientResult<D, Code | Transport>> => {
    const answer = await attempt(operation, call);
    if (answer.status === "error") return answer;
    const result = answer.data;
    // The core answers a code string; the shell's own refusal of a call arrives the same way.
    if (result.status === "error") return err(failure(operation, String(result.error) as Code));
    return ok(result.data);
  };
  return {
    failure,
    run,
    async runVoid(operation, call) {
      const result = await run(operation, call);
      return result.status === "ok" ? ok(undefined) : result;
    },
    attempt,
  };
}
