// The web fonts' style sheet: loaded as "print" so it never holds the first frame up, applied
// once it has arrived, never while it has not.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { applyWebFonts } from '../../ui/webfonts.js';

function fakeLink(sheet) {
  const listeners = {};
  return {
    media: 'print',
    sheet,
    addEventListener(type, fn) { listeners[type] = fn; },
    fire(type) { listeners[type]?.(); },
  };
}

test('a sheet already there applies at once; one still loading applies when it arrives; a failed one never', () => {
  const arrived = fakeLink({});
  const loading = fakeLink(null);
  const failing = fakeLink(null);
  const doc = { querySelectorAll: (selector) => (selector === 'link[data-web-fonts]' ? [arrived, loading, failing] : []) };
  applyWebFonts(doc);
  assert.deepEqual([arrived.media, loading.media, failing.media], ['all', 'print', 'print']);
  loading.fire('load');
  failing.fire('error');
  assert.deepEqual([arrived.media, loading.media, failing.media], ['all', 'all', 'print']);
});
