// Toasts: short notices in a stack at the bottom right. Each lasts 5000 ms unless it says
// otherwise (null: until dismissed); at most three are shown, the newest last. Showing one
// answers the function that takes it away again. A toast with an identity takes the place of the
// one shown under the same identity, and its time starts again.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useRef,
  useState,
  type ReactNode,
} from "react";

export interface Toast {
  title: string;
  description?: string;
  action?: { label: string; run: () => void };
  durationMs?: number | null;
  identity?: string;
  tone?: "error";
}

interface Shown extends Toast {
  id: number;
}

const DEFAULT_DURATION_MS = 5000;
const MAX_SHOWN = 3;

export type ShowToast = (toast: Toast) => () => void;

const ToastContext = createContext<ShowToast | null>(null);

export function useToast(): ShowToast {
  const show = useContext(ToastContext);
  if (!show) throw new Error("useToast needs a ToastProvider");
  return show;
}

function ToastItem({ toast, onDone }: { toast: Shown; onDone: (id: number) => void }) {
  const start = useRef<number | null>(null);
  useEffect(() => {
    if (toast.durationMs === null) return;
    const timer = setTimeout(() => onDone(toast.id), toast.durationMs ?? DEFAULT_DURATION_MS);
    return () => clearTimeout(timer);
  }, [toast, onDone]);
  return (
    <li
      className={toast.tone === "error" ? "toast error" : "toast"}
      role="status"
      onPointerDown={(e) => (start.current = e.clientX)}
      onPointerUp={(e) => {
        // A swipe to the right dismisses it.
        if (start.current !== null && e.clientX - start.current > 60) onDone(toast.id);
        start.current = null;
      }}
    >
      <div className="toast-title">{toast.title}</div>
      {toast.description && <div>{toast.description}</div>}
      {toast.action && (
        <button type="button" onClick={toast.action.run}>
          {toast.action.label}
        </button>
      )}
      <button type="button" className="visually-hidden" onClick={() => onDone(toast.id)}>
        Dismiss notification
      </button>
    </li>
  );
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Shown[]>([]);
  const next = useRef(1);
  const remove = useCallback(
    (id: number) => setToasts((shown) => shown.filter((t) => t.id !== id)),
    [],
  );
  const show = useCallback<ShowToast>(
    (toast) => {
      const id = next.current++;
      setToasts((shown) => {
        const same =
          toast.identity === undefined ? -1 : shown.findIndex((t) => t.identity === toast.identity);
        if (same < 0) return [...shown, { ...toast, id }].slice(-MAX_SHOWN);
        return shown.map((t, at) => (at === same ? { ...toast, id } : t));
      });
      return () => remove(id);
    },
    [remove],
  );
  return (
    <ToastContext.Provider value={show}>
      {children}
      {toasts.length > 0 && (
        <ol className="toast-viewport">
          {toasts.map((toast) => (
            <ToastItem key={toast.id} toast={toast} onDone={remove} />
          ))}
        </ol>
      )}
    </ToastContext.Provider>
  );
}
