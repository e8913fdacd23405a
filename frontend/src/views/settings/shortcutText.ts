// The shortcut text of a key press during shortcut capture, in the form the core's shortcut
// parser reads: the held modifiers in the order Command, Control, Option, Shift, then the key,
// joined with "+". The key is read from the physical key (KeyboardEvent.code), so Option or
// AltGr letters and Shift with a digit give the key that was pressed ("Shift+1", never
// "Shift+!"), whatever the keyboard layout makes of it.

export type CaptureStep =
  { kind: "ignore" } | { kind: "cancel" } | { kind: "shortcut"; text: string };

const MODIFIER_KEYS = new Set([
  "Meta",
  "Alt",
  "AltGraph",
  "Control",
  "Shift",
  "Fn",
  "OS",
  "Super",
  "Hyper",
]);

const NAMED: Record<string, string> = {
  Space: "Space",
  Enter: "Enter",
  NumpadEnter: "Enter",
  Tab: "Tab",
  Backspace: "Backspace",
  Delete: "Delete",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  Home: "Home",
  End: "End",
  PageUp: "PageUp",
  PageDown: "PageDown",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Backquote: "`",
  Comma: ",",
  Period: ".",
  Slash: "/",
};

// The key's part of the text, or null for a key the core cannot register.
export function keyName(code: string): string | null {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  if (/^F([1-9]|1[0-2])$/.test(code)) return code;
  return NAMED[code] ?? null;
}

type Press = Pick<KeyboardEvent, "key" | "code" | "metaKey" | "ctrlKey" | "altKey" | "shiftKey">;

export function captureStep(press: Press): CaptureStep {
  if (
    MODIFIER_KEYS.has(press.key) ||
    /^(Meta|OS|Alt|Control|Shift)(Left|Right)$/.test(press.code)
  ) {
    return { kind: "ignore" };
  }
  if (press.code === "Escape" || press.key === "Escape") return { kind: "cancel" };
  const key = keyName(press.code);
  const modifiers = [
    press.metaKey && "Command",
    press.ctrlKey && "Control",
    press.altKey && "Option",
    press.shiftKey && "Shift",
  ].filter((m): m is string => typeof m === "string");
  // A key alone would fire in every application: it needs a modifier.
  if (key === null || modifiers.length === 0) return { kind: "ignore" };
  return { kind: "shortcut", text: [...modifiers, key].join("+") };
}

// The stored modifier names are the core's, not what this desktop's keyboards are labelled.
const MODIFIER_LABELS: Record<string, string> = {
  Command: "Super",
  Control: "Ctrl",
  Option: "Alt",
};

// A stored shortcut text as the user sees it ("Option+Space" is shown "Alt+Space"). For display
// only: the stored and sent text keeps the core's names.
export function shortcutLabel(text: string): string {
  return text
    .split("+")
    .map((part) => MODIFIER_LABELS[part] ?? part)
    .join("+");
}
