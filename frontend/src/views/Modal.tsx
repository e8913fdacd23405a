// A modal dialog over the page: a scrim, a labelled dialog that holds the focus while open, and
// (when it may be dismissed) Escape and a click outside as a way to close it. It is drawn at the
// end of the document's body, so that no container it is declared in (a card corner that lets
// the pointer through, a scrolled list) can clip it, stack it below the page or take its clicks.
import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";

export interface ModalProps {
  label: string;
  // Null when the dialog may only be left through its own buttons.
  onDismiss: (() => void) | null;
  className?: string;
  describedBy?: string;
  // "alertdialog" for a confirmation that interrupts the user.
  role?: "dialog" | "alertdialog";
  children: ReactNode;
}

// What Tab reaches, in the document's order: the fields (text areas and rich-text editors too)
// and the links, but none inside an editor, where Tab never stops.
const EDITOR = '[contenteditable]:not([contenteditable="false"])';
const FOCUSABLE = [
  "button:not(:disabled)",
  "select:not(:disabled)",
  "input:not(:disabled)",
  "textarea:not(:disabled)",
  EDITOR,
  "[href]",
  '[tabindex]:not([tabindex="-1"])',
].join(", ");

function tabStops(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => !element.parentElement?.closest(EDITOR),
  );
}

export function Modal({
  label,
  onDismiss,
  className,
  describedBy,
  role = "dialog",
  children,
}: ModalProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const dismiss = useRef(onDismiss);
  useLayoutEffect(() => {
    dismiss.current = onDismiss;
  });

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const element = dialog.current;
    const first = element?.querySelector<HTMLElement>("[data-autofocus]") ?? element;
    first?.focus();
    return () => previous?.focus?.();
  }, []);

  return createPortal(
    <div
      className="modal-scrim"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) dismiss.current?.();
      }}
    >
      <div
        ref={dialog}
        className={`modal ${className ?? ""}`}
        role={role}
        aria-modal="true"
        aria-label={label}
        aria-describedby={describedBy}
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.stopPropagation();
            dismiss.current?.();
            return;
          }
          if (event.key !== "Tab" || !dialog.current) return;
          // The focus goes round inside the dialog.
          const items = tabStops(dialog.current);
          if (items.length === 0) return;
          const at = items.indexOf(document.activeElement as HTMLElement);
          const next = event.shiftKey
            ? at <= 0
              ? items.length - 1
              : at - 1
            : (at + 1) % items.length;
          event.preventDefault();
          event.stopPropagation();
          items[next].focus();
        }}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}
