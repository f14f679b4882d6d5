// Reading the boss key's combination from a key press and writing it for the shell.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { comboFromKey, accelerator } from '../../ui/logic/hotkey.js';

test('a key press reads as a combination with a real modifier, or as nothing', () => {
  const cases = [
    [{ code: 'KeyH', ctrlKey: true, altKey: true }, 'Ctrl+Alt+H'],
    [{ code: 'KeyH', ctrlKey: true, shiftKey: true, key: 'H' }, 'Ctrl+Shift+H'],
    [{ code: 'Digit1', altKey: true, key: '¡' }, 'Alt+1'],
    [{ code: 'F12', metaKey: true }, 'Super+F12'],
    [{ code: 'Space', ctrlKey: true, altKey: true }, 'Ctrl+Alt+Space'],
    [{ code: 'KeyH' }, null],
    [{ code: 'KeyH', shiftKey: true }, null],
    [{ code: 'ControlLeft', ctrlKey: true }, null],
    [{ code: 'Enter', ctrlKey: true }, null],
    [{ ctrlKey: true }, null],
  ];
  for (const [e, want] of cases) assert.equal(comboFromKey(e), want, JSON.stringify(e));
});

test('combinations become GTK accelerators', () => {
  const cases = [['Ctrl+Alt+H', '<Control><Alt>h'], ['Super+F12', '<Super>F12'], ['Ctrl+Shift+1', '<Control><Shift>1'],
    ['Ctrl+Alt+Page_Up', '<Control><Alt>Page_Up'], ['', '']];
  for (const [combo, want] of cases) assert.equal(accelerator(combo), want, combo);
});
