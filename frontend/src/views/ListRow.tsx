// The pieces of the list views: the search field; a row with its content, then its actions
// (shown while the row is hovered or focused or its menu is open): the row's own action and the
// "More actions" menu with "Delete"; and the way back for the focus when the confirmation a row
// asked for has gone.
import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { actionIcons } from "./actionIcons";
import { RowMenu } from "./RowMenu";

export interface SearchFieldProps {
  label: string;
  placeholder: string;
  value: string;
  onChange: (query: string) => void;
  className: string;
  inputRef?: RefObject<HTMLInputElement | null>;
}

export function SearchField({
  label,
  placeholder,
  value,
  onChange,
  className,
  inputRef,
}: SearchFieldProps) {
  return (
    <label className={className}>
      {actionIcons.search}
      <input
        ref={inputRef}
        type="search"
        aria-label={label}
        placeholder={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}

export interface ListRowProps {
  // The row's text, which names its actions.
  subject: string;
  menuOpen: boolean;
  onMenu: (open: boolean) => void;
  onDelete: (button: HTMLButtonElement) => void;
  action: ReactNode;
  children: ReactNode;
}

// What a view hands each of its rows for the menu and the deletion.
export type RowMenuState = Pick<ListRowProps, "menuOpen" | "onMenu" | "onDelete">;

export function ListRow({ subject, menuOpen, onMenu, onDelete, action, children }: ListRowProps) {
  return (
    <li className="list-row" data-menu-open={menuOpen || undefined}>
      {children}
      <div className="row-actions">
        {action}
        <RowMenu
          name={`More actions for ${subject}`}
          open={menuOpen}
          onOpenChange={onMenu}
          items={[{ label: "Delete", name: `Delete ${subject}`, run: onDelete }]}
        />
      </div>
    </li>
  );
}

// The element to focus again once `open` is false; a successful deletion clears it first.
export function useFocusReturn(open: boolean) {
  const asker = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (open || !asker.current) return;
    if (asker.current.isConnected) asker.current.focus();
    asker.current = null;
  }, [open]);
  return asker;
}
