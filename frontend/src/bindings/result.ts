// The one form of an answer that may be a failure, for the core's commands (with the command's
// error code) and for the clients over them (with the client's own failure, never thrown).
export type Result<D, E> = { status: "ok"; data: D } | { status: "error"; error: E };

export const ok = <D>(data: D): Result<D, never> => ({ status: "ok", data });
export const err = <E>(error: E): Result<never, E> => ({ status: "error", error });
