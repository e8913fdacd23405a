import { shortcutLabel } from "../settings/shortcutText";

// A drawing of the shortcut's keys ("Fn", or each part of a key combination), shown pressed
// while the shortcut is held, with the keys' desktop names. It is a picture only: clicking it
// does nothing.
export function ShortcutKeys({
  shortcut,
  pressed = false,
  small = false,
  label,
}: {
  shortcut: string;
  pressed?: boolean;
  small?: boolean;
  label?: string;
}) {
  const keys = shortcutLabel(shortcut)
    .split("+")
    .filter((k) => k !== "");
  return (
    <span
      className={small ? "shortcut-keys small" : "shortcut-keys"}
      data-pressed={pressed || undefined}
      role={label ? "img" : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
    >
      {keys.map((key, i) => (
        <kbd key={i} className="key-cap">
          {key}
        </kbd>
      ))}
    </span>
  );
}
