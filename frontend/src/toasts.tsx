// Toasts: short notices in a stack at the bottom right. Each lasts 5000 ms unless it says
// otherwise; at most three are shown, the newest last.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";

export interface Toast {
  title: string;
  description?: string;
  action?: { label: string; run: () => void };
  durationMs?: number;
}

interface Shown extends Toast {
  id: number;
}

const DEFAULT_DURATION_MS = 5000;
const MAX_SHOWN = 3;

const ToastContext = createContext<((toast: Toast) => void) | null>(null);

export function useToast(): (toast: Toast) => void {
  const show = useContext(ToastContext);
  if (!show) throw new Error("useToast needs a ToastProvider");
  return show;
}

function ToastItem({ toast, onDone }: { toast: Shown; onDone: (id: number) => void }) {
  const start = useRef<number | null>(null);
  useEffect(() => {
    const timer = setTimeout(() => onDone(toast.id), toast.durationMs ?? DEFAULT_DURATION_MS);
    return () => clearTimeout(timer);
  }, [toast, onDone]);
  return (
    <li
      className="toast"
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
  const show = useCallback((toast: Toast) => {
    const id = next.current++;
    setToasts((shown) => [...shown, { ...toast, id }].slice(-MAX_SHOWN));
  }, []);
  const remove = useCallback((id: number) => setToasts((shown) => shown.filter((t) => t.id !== id)), []);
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
