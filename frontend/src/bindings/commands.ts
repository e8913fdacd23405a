// The page's typed layer over the core's commands. Their names, keys and types are generated from
// the core's command table (generated.ts); this file is how a call is made.
//
// Each command is called by its snake_case name with one record of camelCase argument keys
// (values keep the core's own field names). A command whose core signature can fail resolves
// to {status: "ok", data} or {status: "error", error: code}; an error object (the IPC itself
// failed) is thrown on. A plain command answers the reply as it is.
import { transport } from "../ipc/transport";
import { commandSpecs, type Commands } from "./generated";

import type { Result } from "./result";

export type { Result };

type Form = "wrapped" | "plain";

export interface CommandSpec {
  name: string;
  keys: readonly string[];
  form: Form;
  // The core's type text of the reply and the name of its error vocabulary ("" when plain).
  result: string;
  errors: string;
}

export { commandSpecs, type Commands } from "./generated";

// The command table as types, by the core's command names (the snake_case of each function):
// what a call answers when it succeeds. A test's scripted transport is typed from here, so a
// misspelt command or a reply of the wrong shape does not compile.
type SnakeName<S extends string> = S extends `${infer Head}${infer Rest}`
  ? `${Head extends Lowercase<Head> ? Head : `_${Lowercase<Head>}`}${SnakeName<Rest>}`
  : "";
export type CommandTable = { [K in keyof Commands as SnakeName<K>]: Commands[K] };
export type CommandName = keyof CommandTable;
type Answer<N extends CommandName> = Awaited<ReturnType<CommandTable[N]>>;
export type CommandData<N extends CommandName> =
  Answer<N> extends Result<infer D, unknown> ? D : Answer<N>;

// "get_notetaker_snapshot" -> "getNotetakerSnapshot".
export function functionName(command: string): string {
  return command.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase());
}

async function callWrapped(
  name: string,
  args: Record<string, unknown>,
): Promise<Result<unknown, unknown>> {
  try {
    return { status: "ok", data: await transport().invoke(name, args) };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: "error", error };
  }
}

async function callPlain(spec: CommandSpec, args: Record<string, unknown>): Promise<unknown> {
  const reply = await transport().invoke(spec.name, args);
  return spec.result === "null" ? undefined : reply;
}

function bind(spec: CommandSpec) {
  return (...values: unknown[]) => {
    const args: Record<string, unknown> = {};
    spec.keys.forEach((key, i) => {
      // A missing optional value is sent as null, never left out.
      args[key] = values[i] === undefined ? null : values[i];
    });
    return spec.form === "wrapped" ? callWrapped(spec.name, args) : callPlain(spec, args);
  };
}

export const commands: Commands = Object.freeze(
  Object.fromEntries(commandSpecs.map((spec) => [functionName(spec.name), bind(spec)])),
) as unknown as Commands;
