// A row's "More actions" menu: a button that opens a small menu of actions. The menu takes the
// focus when it opens; Escape, a click elsewhere or choosing an action closes it, and the focus
// goes back to the button unless the action moved it on.
import { useEffect, useRef } from "react";
import { actionIcons } from "./actionIcons";

export interface RowMenuItem {
  label: string;
  name: string;
  // The menu button, so that a dialog opened from the menu can give the focus back to it.
  run: (button: HTMLButtonElement) => void;
}

export interface RowMenuProps {
  name: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  items: RowMenuItem[];
}

export function RowMenu({ name, open, onOpenChange, items }: RowMenuProps) {
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    const outside = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!menu.current?.contains(target) && !button.current?.contains(target)) onOpenChange(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open, onOpenChange]);

  return (
    <div className="row-menu">
      <button
        ref={button}
        type="button"
        className="icon-button"
        aria-label={name}
        title="More actions"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => onOpenChange(!open)}
      >
        {actionIcons.more}
      </button>
      {open && (
        <div
          ref={menu}
          className="menu"
          role="menu"
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            event.stopPropagation();
            onOpenChange(false);
            button.current?.focus();
          }}
        >
          {items.map((item) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              className="menu-item"
              aria-label={item.name}
              onClick={() => {
                onOpenChange(false);
                if (button.current) item.run(button.current);
              }}
            >
              {item.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
