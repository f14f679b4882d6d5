// The desktop bridge script as the web view runs it, against a fake message channel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const header = readFileSync('src/shell/gtk/bridge_script.h', 'utf8');
const source = header.slice(header.indexOf('R"JS(') + 5, header.indexOf(')JS"'));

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

test('a primary press in a drag region asks for a window move, except on its controls', async () => {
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

test('the bridge object cannot be replaced or changed by the page', () => {
  const { bridge, window } = load(() => ok(null));
  assert.ok(Object.isFrozen(bridge));
  assert.throws(() => { 'use strict'; window.__KITEFIN__ = {}; }, TypeError);
  assert.equal(window.__KITEFIN__, bridge);
});

test('without the native channel no bridge appears', () => {
  const { bridge } = load(() => ok(null), { channel: false });
  assert.equal(bridge, undefined);
});
