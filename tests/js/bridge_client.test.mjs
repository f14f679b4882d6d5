// The desktop bridge scripts as the web views run them (WebKitGTK's and WebView2's), against
// fake message channels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const scriptOf = (path) => {
  const header = readFileSync(path, 'utf8');
  return header.slice(header.indexOf('R"JS(') + 5, header.indexOf(')JS"'));
};
const source = scriptOf('src/shell/gtk/bridge_script.h');
const webview2Source = scriptOf('src/shell/win/bridge_script.h');

// Enough of the DOM for closest(): tag names and [attribute] selectors.
class FakeElement {
  constructor(tag, attrs = {}, parent = null) {
    Object.assign(this, { tag, attrs, parent });
  }
  matches(selector) {
    return selector.split(',').map((s) => s.trim()).some((s) =>
      s.startsWith('[') ? Object.hasOwn(this.attrs, s.slice(1, -1)) : s === this.tag);
  }
  closest(selector) {
    for (let e = this; e; e = e.parent) if (e.matches(selector)) return e;
    return null;
  }
  contains(other) {
    for (let e = other; e; e = e.parent) if (e === this) return true;
    return false;
  }
}

// answer(message) gives the reply text the native side would send.
function load(answer, { channel = true } = {}) {
  const sent = [];
  const listeners = {};
  const errors = [];
  const window = channel
    ? { webkit: { messageHandlers: { kitefin: { postMessage(text) {
        const message = JSON.parse(text);
        sent.push(message);
        return Promise.resolve(answer(message));
      } } } } }
    : {};
  const document = { addEventListener: (type, fn) => { listeners[type] = fn; } };
  const console = { error: (e) => errors.push(e) };
  new Function('window', 'document', 'Element', 'console', source)(window, document, FakeElement, console);
  return { bridge: window.__KITEFIN__, window, sent, listeners, errors };
}

// WebView2's channel: messages both ways, no replies. The test answers by hand with `reply`.
function loadWebView2({ channel = true, postMessage } = {}) {
  const sent = [];
  const listeners = {};
  const errors = [];
  let onMessage = null;
  const webview = {
    postMessage: postMessage || ((text) => { sent.push(JSON.parse(text)); }),
    addEventListener: (type, fn) => { if (type === 'message') onMessage = fn; },
  };
  const window = channel ? { chrome: { webview } } : {};
  const document = { addEventListener: (type, fn) => { listeners[type] = fn; } };
  const console = { error: (e) => errors.push(e) };
  new Function('window', 'document', 'Element', 'console', webview2Source)(window, document, FakeElement, console);
  const reply = (message) => onMessage({ data: typeof message === 'string' ? message : JSON.stringify(message) });
  return { bridge: window.__KITEFIN__, window, sent, listeners, errors, reply };
}

const ok = (value) => JSON.stringify({ ok: value });

test('invoke sends the command and its arguments and resolves with the value', async () => {
  const { bridge, sent } = load(() => ok({ price: 12.5, name: '平安银行' }));
  assert.deepEqual(await bridge.invoke('fetch_quotes', { codes: ['sz000001'] }), { price: 12.5, name: '平安银行' });
  assert.deepEqual(await bridge.invoke('list_sources'), { price: 12.5, name: '平安银行' });
  assert.deepEqual(sent, [
    { kind: 'invoke', command: 'fetch_quotes', args: { codes: ['sz000001'] } },
    { kind: 'invoke', command: 'list_sources', args: {} },
  ]);
});

test('a rejected call rejects with the error text itself', async () => {
  const { bridge } = load(() => JSON.stringify({ err: 'command nope not found' }));
  await assert.rejects(bridge.invoke('nope', {}), (e) => e === 'command nope not found');
});

test('a returned string is data, never run as script', async () => {
  const evil = '"}); globalThis.__pwned = 1; ({"';
  const { bridge } = load(() => ok(evil));
  assert.equal(await bridge.invoke('db_get', { key: 'x' }), evil);
  assert.equal(globalThis.__pwned, undefined);
});

test('arguments that cannot be sent reject instead of throwing', async () => {
  const { bridge, sent } = load(() => ok(null));
  const cyclic = {};
  cyclic.self = cyclic;
  await assert.rejects(bridge.invoke('db_set', cyclic), (e) => typeof e === 'string');
  assert.equal(sent.length, 0);
});

test('events reach every listener of their name until it unlistens', () => {
  const { bridge, errors } = load(() => ok(null));
  const seen = [];
  bridge.listen('ai-chunk', () => { throw new Error('listener bug'); });
  const unlisten = bridge.listen('ai-chunk', (e) => seen.push(e));
  bridge.listen('ai-done', (e) => seen.push(e));
  bridge._deliver('ai-chunk', JSON.stringify('涨停'));
  bridge._deliver('ai-error', JSON.stringify('x'));  // nobody listens
  unlisten();
  bridge._deliver('ai-chunk', JSON.stringify('ignored'));
  bridge._deliver('ai-done', 'null');
  assert.deepEqual(seen, [{ event: 'ai-chunk', payload: '涨停' }, { event: 'ai-done', payload: null }]);
  assert.equal(errors.length, 2);  // the faulty listener did not stop the others
});

test('GTK: a primary press in a drag region asks for a window move, except on its controls', () => {
  const { listeners, sent } = load(() => ok(null));
  const bar = new FakeElement('div', { 'data-drag-region': '' });
  const title = new FakeElement('span', {}, bar);
  const close = new FakeElement('button', {}, bar);
  const icon = new FakeElement('svg', {}, close);
  const page = new FakeElement('main');
  const press = (target, button = 0) => listeners.mousedown({ target, button, preventDefault() {} });
  press(title);
  press(bar);
  press(icon);
  press(close);
  press(page);
  press(title, 2);
  assert.deepEqual(sent, [{ kind: 'drag' }, { kind: 'drag' }]);
});

test('WebView2: a move starts once the held button has gone a few pixels, so clicks and double-clicks stay the page\'s', () => {
  const bar = new FakeElement('div', { 'data-drag-region': '' });
  const title = new FakeElement('span', {}, bar);
  const close = new FakeElement('button', {}, bar);
  const page = new FakeElement('main');
  // Each case: a gesture of presses, moves and releases at screen points, and whether it drags.
  const cases = [
    ['a drag on the title', [['down', title, 0, 100, 100], ['move', 1, 102, 101], ['move', 1, 110, 100]], 1],
    ['a click', [['down', title, 0, 100, 100], ['up'], ['move', 0, 120, 100]], 0],
    ['a double-click with a tremor', [['down', bar, 0, 50, 50], ['move', 1, 51, 52], ['up'],
      ['down', bar, 0, 51, 51], ['move', 1, 52, 50], ['up']], 0],
    ['the button let go outside the page', [['down', title, 0, 100, 100], ['move', 0, 140, 100]], 0],
    ['on a control', [['down', close, 0, 100, 100], ['move', 1, 140, 100]], 0],
    ['outside any region', [['down', page, 0, 100, 100], ['move', 1, 140, 100]], 0],
    ['the secondary button', [['down', title, 2, 100, 100], ['move', 2, 140, 100]], 0],
    ['one press, one move request however far it goes', [['down', title, 0, 0, 0], ['move', 1, 0, 10], ['move', 1, 0, 90]], 1],
  ];
  for (const [name, gesture, drags] of cases) {
    const { listeners, sent } = loadWebView2();
    for (const [kind, ...a] of gesture) {
      if (kind === 'down') {
        const [target, button, screenX, screenY] = a;
        listeners.mousedown({ target, button, screenX, screenY, preventDefault() {} });
      } else if (kind === 'move') {
        const [buttons, screenX, screenY] = a;
        listeners.mousemove({ buttons, screenX, screenY });
      } else {
        listeners.mouseup({});
      }
    }
    assert.deepEqual(sent, Array(drags).fill({ kind: 'drag' }), name);
  }
});

for (const [shell, open] of [['GTK', (options) => load(() => ok(null), options)], ['WebView2', loadWebView2]]) {
  test(`${shell}: the bridge object cannot be replaced or changed by the page`, () => {
    const { bridge, window } = open();
    assert.ok(Object.isFrozen(bridge));
    assert.throws(() => { 'use strict'; window.__KITEFIN__ = {}; }, TypeError);
    assert.equal(window.__KITEFIN__, bridge);
  });

  test(`${shell}: without the native channel no bridge appears`, () => {
    const { bridge } = open({ channel: false });
    assert.equal(bridge, undefined);
  });
}

test('WebView2: answers find their call by id, in whatever order they come', async () => {
  const { bridge, sent, reply } = loadWebView2();
  const quotes = bridge.invoke('fetch_quotes', { codes: ['sz000001'] });
  const settings = bridge.invoke('get_settings');
  const missing = bridge.invoke('nope', {});
  assert.deepEqual(sent.map((m) => [m.kind, m.command, m.args]), [
    ['invoke', 'fetch_quotes', { codes: ['sz000001'] }],
    ['invoke', 'get_settings', {}],
    ['invoke', 'nope', {}],
  ]);
  const [q, g, n] = sent.map((m) => m.id);
  assert.equal(new Set([q, g, n]).size, 3);
  reply({ id: n, err: 'command nope not found' });
  reply({ id: g, ok: { theme: 'night' } });
  reply({ id: q, ok: [{ price: 12.5, name: '平安银行' }] });
  reply({ id: q, ok: 'a second answer to an answered call is dropped' });
  assert.deepEqual(await quotes, [{ price: 12.5, name: '平安银行' }]);
  assert.deepEqual(await settings, { theme: 'night' });
  await assert.rejects(missing, (e) => e === 'command nope not found');
});

test('WebView2: events reach their listeners; stray and malformed messages change nothing', async () => {
  const { bridge, sent, reply, errors } = loadWebView2();
  const seen = [];
  bridge.listen('ai-chunk', () => { throw new Error('listener bug'); });
  const unlisten = bridge.listen('ai-chunk', (e) => seen.push(e));
  const call = bridge.invoke('db_get', { key: 'x' });
  for (const stray of ['not json', 'null', '42', JSON.stringify({ id: 999, ok: 'nobody asked' }),
    JSON.stringify({ id: String(sent[0].id), ok: 'an id of the wrong type' }), JSON.stringify({ payload: 1 })]) {
    reply(stray);
  }
  reply({ event: 'ai-chunk', payload: '涨停' });
  reply({ event: 'ai-error', payload: 'nobody listens' });
  unlisten();
  reply({ event: 'ai-chunk', payload: 'ignored' });
  reply({ id: sent[0].id, ok: '"}); globalThis.__pwned = 1; ({"' });
  assert.equal(await call, '"}); globalThis.__pwned = 1; ({"');
  assert.equal(globalThis.__pwned, undefined);
  assert.deepEqual(seen, [{ event: 'ai-chunk', payload: '涨停' }]);
  assert.equal(errors.length, 2);  // the faulty listener did not stop the others
});

test('WebView2: a call that cannot be sent rejects at once with the reason', async () => {
  const cyclic = {};
  cyclic.self = cyclic;
  const { bridge, sent } = loadWebView2();
  await assert.rejects(bridge.invoke('db_set', cyclic), (e) => typeof e === 'string');
  assert.equal(sent.length, 0);
  const closed = loadWebView2({ postMessage: () => { throw new Error('channel closed'); } });
  await assert.rejects(closed.bridge.invoke('get_settings'), (e) => e === 'channel closed');
});
