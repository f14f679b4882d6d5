// The boss key's combination: read from a key press in the capture field, shown as
// "Ctrl+Alt+H", handed to the shell as a GTK accelerator ("<Control><Alt>h"). Pure.

const MODIFIERS = [['ctrlKey', 'Ctrl', '<Control>'], ['altKey', 'Alt', '<Alt>'], ['shiftKey', 'Shift', '<Shift>'],
  ['metaKey', 'Super', '<Super>']];
const NAMED = { Space: 'Space', Home: 'Home', End: 'End', PageUp: 'Page_Up', PageDown: 'Page_Down',
  Insert: 'Insert', Pause: 'Pause' };

// The key's own name, independent of the layout and of Shift: the physical key's code.
function keyName(code) {
  let m = /^Key([A-Z])$/.exec(code) ?? /^Digit(\d)$/.exec(code) ?? /^(F(?:[1-9]|1[0-2]))$/.exec(code);
  if (m) return m[1];
  return NAMED[code] ?? null;
}

// "Ctrl+Alt+H", or null: a key of its own is needed, with Ctrl, Alt or Super (Shift alone
// would take a character away from typing).
export function comboFromKey(e) {
  const key = keyName(String(e.code ?? ''));
  if (!key) return null;
  const mods = MODIFIERS.filter(([flag]) => e[flag]);
  if (!mods.some(([flag]) => flag !== 'shiftKey')) return null;
  return [...mods.map(([, label]) => label), key].join('+');
}

export function accelerator(combo) {
  const parts = String(combo ?? '').split('+');
  const key = parts.pop();
  if (!key) return '';
  const mods = parts.map((label) => MODIFIERS.find(([, l]) => l === label)?.[2] ?? '').join('');
  return mods + (key.length === 1 ? key.toLowerCase() : key);
}
