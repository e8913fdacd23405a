// The result form of the clients that never throw.
export type Tagged<V, E> = { _tag: "ok"; value: V } | { _tag: "err"; error: E };

export const ok = <V>(value: V): Tagged<V, never> => ({ _tag: "ok", value });
export const err = <E>(error: E): Tagged<never, E> => ({ _tag: "err", error });
