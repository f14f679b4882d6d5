// The page side of the bridge: the one client (ui/bridge_client.js) behind each shell's
// adapter — WebKitGTK's and WebView2's as the shells inject them (client text, then the
// adapter from the shell's header), and browser mode's from bridge.js over HTTP and an event
// stream — against the message channels each transport offers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { browserTransport } from '../../ui/bridge.js';

const clientSource = readFileSync('ui/bridge_client.js', 'utf8');
const adapterOf = (path) => {
  const header = readFileSync(path, 'utf8');
  const start = header.indexOf('kBridgeAdapter = R"JS(');
  return header.slice(header.indexOf('R"JS(', start) + 5, header.indexOf(')JS"', start));
};
const gtkAdapter = adapterOf('src/shell/gtk/bridge_script.h');
const webview2Adapter = adapterOf('src/shell/win/bridge_script.h');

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

const ok = (value) => ({ ok: value });
const cyclic = () => {
  const args = {};
  args.self = args;
  return args;
};

// Runs the injected script as a desktop web view would, the fake `window` being the page's
// global object. `channel(window)` puts the native side's channel on it.
function inject(adapter, channel) {
  const window = {};
  if (channel) channel(window);
  const listeners = {};
  const errors = [];
  const document = { addEventListener: (type, fn) => { listeners[type] = fn; } };
  const console = { error: (e) => errors.push(e) };
  new Function('window', 'globalThis', 'document', 'Element', 'console', clientSource + '\n' + adapter)(
    window, window, document, FakeElement, console);
  return { window, bridge: window.__KITEFIN__, listeners, errors };
}

// Each opener gives the page's bridge over one transport, with `core` answering the calls that
// reach the other side ((command, args) → envelope), `sent` what reached it and `emit` a core
// event.
function openGtk({ channel = true, core = () => ok(null) } = {}) {
  const sent = [];
  const page = inject(gtkAdapter, channel && ((window) => {
    window.webkit = { messageHandlers: { kitefin: { postMessage(text) {
      const message = JSON.parse(text);
      sent.push(message);
      return Promise.resolve(JSON.stringify(message.kind === 'invoke' ? core(message.command, message.args) : ok(null)));
    } } } };
  }));
  const emit = (event, payload) => page.bridge._deliver(event, JSON.stringify(payload));
  return { ...page, sent, emit };
}

// WebView2: plain messages both ways, no replies. Calls are answered on a later task unless
// `core` is null, when the test answers by hand with `reply`.
function openWebView2({ channel = true, core = () => ok(null), postMessage } = {}) {
  const sent = [];
  let onMessage = null;
  const reply = (message) => onMessage({ data: typeof message === 'string' ? message : JSON.stringify(message) });
  const webview = {
    postMessage: postMessage || ((text) => {
      const message = JSON.parse(text);
      sent.push(message);
      if (core && message.kind === 'invoke') {
        const answer = core(message.command, message.args);
        setTimeout(() => reply({ id: message.id, ...answer }));
      }
    }),
    addEventListener: (type, fn) => { if (type === 'message') onMessage = fn; },
  };
  const page = inject(webview2Adapter, channel && ((window) => { window.chrome = { webview }; }));
  const emit = (event, payload) => reply({ event, payload });
  return { ...page, sent, emit, reply };
}

// Browser mode: fetch and EventSource of the page's own, answering as `kitefin serve` does.
function openBrowser({ core = () => ok(null), fetch: customFetch, label = 'main' } = {}) {
  const sent = [];
  const requests = [];
  const sources = [];
  const errors = [];
  globalThis.fetch = customFetch || (async (url, init) => {
    requests.push({ url, init });
    const command = decodeURIComponent(url.slice('/ipc/'.length));
    const args = JSON.parse(init.body);
    sent.push({ kind: 'invoke', command, args });
    return new Response(JSON.stringify(core(command, args)), { headers: { 'Content-Type': 'application/json' } });
  });
  globalThis.EventSource = class {
    constructor(url) {
      this.url = url;
      this.handlers = {};
      sources.push(this);
    }
    addEventListener(type, fn) { (this.handlers[type] ??= []).push(fn); }
    dispatch(type, data) { for (const fn of this.handlers[type] || []) fn({ type, data }); }
  };
  console.error = (e) => errors.push(e);
  const bridge = browserTransport('t0ken', label);
  const emit = (event, payload) => {
    for (const source of sources) source.dispatch(event, JSON.stringify(payload));
  };
  return { bridge, sent, emit, errors, requests, sources };
}

const { fetch: realFetch, EventSource: realEventSource } = globalThis;
const realConsoleError = console.error;
const restore = () => {
  console.error = realConsoleError;
  globalThis.fetch = realFetch;
  globalThis.EventSource = realEventSource;
};

const transports = [['GTK', openGtk], ['WebView2', openWebView2], ['browser', openBrowser]];

for (const [name, open] of transports) {
  test(`${name}: invoke sends the command and its arguments and resolves with the value`, async (t) => {
    t.after(restore);
    const quote = { price: 12.5, name: '平安银行' };
    const { bridge, sent } = open({ core: (command) => ok(command === 'fetch_quotes' ? quote : []) });
    assert.deepEqual(await bridge.invoke('fetch_quotes', { codes: ['sz000001'] }), quote);
    assert.deepEqual(await bridge.invoke('list_sources'), []);
    assert.deepEqual(sent.map(({ kind, command, args }) => ({ kind, command, args })), [
      { kind: 'invoke', command: 'fetch_quotes', args: { codes: ['sz000001'] } },
      { kind: 'invoke', command: 'list_sources', args: {} },
    ]);
  });

  test(`${name}: an error answer rejects with the error text itself; a returned string stays data`, async (t) => {
    t.after(restore);
    const evil = '"}); globalThis.__pwned = 1; ({"';
    const { bridge } = open({ core: (command) => (command === 'db_get' ? ok(evil) : { err: `command ${command} not found` }) });
    await assert.rejects(bridge.invoke('nope', {}), (e) => e === 'command nope not found');
    assert.equal(await bridge.invoke('db_get', { key: 'x' }), evil);
    assert.equal(globalThis.__pwned, undefined);
  });

  test(`${name}: arguments that cannot be sent reject with a text instead of throwing`, async (t) => {
    t.after(restore);
    const { bridge, sent } = open();
    await assert.rejects(bridge.invoke('db_set', cyclic()), (e) => typeof e === 'string' && e.length > 0);
    assert.equal(sent.length, 0);
  });

  test(`${name}: events reach every listener of their name until it unlistens, past a listener that throws`, (t) => {
    t.after(restore);
    const { bridge, emit, errors } = open();
    const seen = [];
    bridge.listen('ai-chunk', () => { throw new Error('listener bug'); });
    const unlisten = bridge.listen('ai-chunk', (e) => seen.push(e));
    bridge.listen('ai-done', (e) => seen.push(e));
    emit('ai-chunk', '涨停');
    emit('ai-error', 'nobody listens');
    unlisten();
    emit('ai-chunk', 'ignored');
    emit('ai-done', null);
    emit('ai-done', { code: 'sz000001', rows: [1, 2] });
    assert.deepEqual(seen, [
      { event: 'ai-chunk', payload: '涨停' },
      { event: 'ai-done', payload: null },
      { event: 'ai-done', payload: { code: 'sz000001', rows: [1, 2] } },
    ]);
    assert.equal(errors.length, 2);  // the faulty listener, both times; the others still heard
    assert.match(String(errors[0]), /listener bug/);
  });
}

const desktops = [['GTK', openGtk], ['WebView2', openWebView2]];

for (const [name, open] of desktops) {
  test(`${name}: a move starts once the held button has gone a few pixels, so clicks and double-clicks stay the page's`, () => {
    const bar = new FakeElement('div', { 'data-drag-region': '' });
    const title = new FakeElement('span', {}, bar);
    const close = new FakeElement('button', {}, bar);
    const icon = new FakeElement('svg', {}, close);
    const page = new FakeElement('main');
    // Each case: a gesture of presses, moves and releases at screen points, and whether it drags.
    const cases = [
      ['a drag on the title', [['down', title, 0, 100, 100], ['move', 1, 102, 101], ['move', 1, 110, 100]], 1],
      ['a drag on the bar itself', [['down', bar, 0, 100, 100], ['move', 1, 100, 96]], 1],
      ['a click', [['down', title, 0, 100, 100], ['up'], ['move', 0, 120, 100]], 0],
      ['a double-click with a tremor', [['down', bar, 0, 50, 50], ['move', 1, 51, 52], ['up'],
        ['down', bar, 0, 51, 51], ['move', 1, 52, 50], ['up']], 0],
      ['the button let go outside the page', [['down', title, 0, 100, 100], ['move', 0, 140, 100]], 0],
      ['on a control', [['down', close, 0, 100, 100], ['move', 1, 140, 100]], 0],
      ['inside a control', [['down', icon, 0, 100, 100], ['move', 1, 140, 100]], 0],
      ['outside any region', [['down', page, 0, 100, 100], ['move', 1, 140, 100]], 0],
      ['the secondary button', [['down', title, 2, 100, 100], ['move', 2, 140, 100]], 0],
      ['one press, one move request however far it goes', [['down', title, 0, 0, 0], ['move', 1, 0, 10], ['move', 1, 0, 90]], 1],
    ];
    for (const [what, gesture, drags] of cases) {
      const { listeners, sent } = open();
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
      assert.deepEqual(sent, Array(drags).fill({ kind: 'drag' }), what);
    }
  });

  test(`${name}: the bridge object cannot be replaced or changed by the page`, () => {
    const { bridge, window } = open();
    assert.ok(Object.isFrozen(bridge));
    assert.throws(() => { 'use strict'; window.__KITEFIN__ = {}; }, TypeError);
    assert.equal(window.__KITEFIN__, bridge);
  });

  test(`${name}: without the native channel no bridge appears`, () => {
    const { bridge, listeners } = open({ channel: false });
    assert.equal(bridge, undefined);
    assert.deepEqual(listeners, {});
  });
}

test('WebView2: answers find their call by id, in whatever order they come', async () => {
  const { bridge, sent, reply } = openWebView2({ core: null });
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

test('WebView2: stray and malformed messages change nothing', async () => {
  const { bridge, sent, reply, errors } = openWebView2({ core: null });
  const seen = [];
  bridge.listen('ai-chunk', (e) => seen.push(e));
  const call = bridge.invoke('db_get', { key: 'x' });
  for (const stray of ['not json', 'null', '42', JSON.stringify({ id: 999, ok: 'nobody asked' }),
    JSON.stringify({ id: String(sent[0].id), ok: 'an id of the wrong type' }), JSON.stringify({ payload: 1 }),
    JSON.stringify({ event: 7, payload: 'a name that is no text' })]) {
    reply(stray);
  }
  reply({ id: sent[0].id, ok: 'mine' });
  assert.equal(await call, 'mine');
  assert.deepEqual(seen, []);
  assert.deepEqual(errors, []);
});

test('WebView2: a call that cannot be sent rejects at once with the reason', async () => {
  const closed = openWebView2({ postMessage: () => { throw new Error('channel closed'); } });
  await assert.rejects(closed.bridge.invoke('get_settings'), (e) => e === 'channel closed');
});

test('GTK: core events come through the delivery hook as JSON text, parsed, never evaluated', () => {
  const { bridge } = openGtk();
  const seen = [];
  bridge.listen('quotes', (e) => seen.push(e.payload));
  bridge._deliver('quotes', '"\\"}); globalThis.__pwned = 1; ({\\""');
  assert.deepEqual(seen, ['"}); globalThis.__pwned = 1; ({"']);
  assert.equal(globalThis.__pwned, undefined);
});

test('browser: each call is a POST with the bearer token and the window label; an odd name is encoded', async (t) => {
  t.after(restore);
  const { bridge, requests } = openBrowser({ label: 'band' });
  await bridge.invoke('a/b c?', { x: 1 });
  assert.equal(requests.length, 1);
  const [{ url, init }] = requests;
  assert.equal(url, '/ipc/a%2Fb%20c%3F');
  assert.equal(init.method, 'POST');
  assert.deepEqual(init.headers, {
    'Authorization': 'Bearer t0ken', 'Content-Type': 'application/json', 'X-Kitefin-Window': 'band',
  });
  assert.equal(init.body, '{"x":1}');
});

test('browser: transport failures and answers that are no envelope reject with a text', async (t) => {
  t.after(restore);
  const cases = [
    ['no server', async () => { throw new TypeError('fetch failed'); }, '无法连接 kitefin: fetch failed'],
    ['a wrong token', async () => new Response('unauthorized', { status: 401 }), 'kitefin 应答无效 (HTTP 401)'],
    ['a body that is not JSON', async () => new Response('<html>', { status: 200 }), 'kitefin 应答无效 (HTTP 200)'],
    ['JSON without ok', async () => new Response('{"value":1}', { status: 200 }), 'kitefin 应答无效 (HTTP 200)'],
    ['an error answer on a failing status', async () => new Response('{"err":"bad"}', { status: 400 }), 'bad'],
  ];
  for (const [what, fetch, text] of cases) {
    const { bridge } = openBrowser({ fetch });
    await assert.rejects(bridge.invoke('db_get', { key: 'x' }), (e) => e === text, what);
  }
});

test('browser: what the tab does itself never reaches the core', async (t) => {
  t.after(restore);
  const opened = [];
  globalThis.open = (...a) => opened.push(a);
  t.after(() => { delete globalThis.open; });
  const { bridge, sent } = openBrowser();
  assert.equal(await bridge.invoke('plugin:opener|open_url', { url: 'https://example.com/a' }), null);
  assert.deepEqual(opened, [['https://example.com/a', '_blank', 'noopener']]);
  const refused = [
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, '只能打开网页链接'],
    ['plugin:autostart|enable', {}, '浏览器模式下不支持开机自启动，请在桌面版中设置'],
    ['plugin:hotkey|register', {}, '浏览器模式下不支持老板键，请在桌面版中设置'],
  ];
  for (const [command, args, text] of refused) {
    await assert.rejects(bridge.invoke(command, args), (e) => e === text, command);
  }
  assert.equal(opened.length, 1);
  assert.deepEqual(sent, []);
});

test('browser: one event stream, opened at the first listen, carries every name; text that is no JSON comes as text', (t) => {
  t.after(restore);
  const { bridge, sources } = openBrowser();
  assert.equal(sources.length, 0);
  const seen = [];
  bridge.listen('alarm', (e) => seen.push(e));
  bridge.listen('quotes', (e) => seen.push(e));
  bridge.listen('alarm', (e) => seen.push(e.event));
  assert.equal(sources.length, 1);
  assert.equal(sources[0].url, '/events?token=t0ken');
  sources[0].dispatch('alarm', 'not json');
  sources[0].dispatch('quotes', '[1]');
  assert.deepEqual(seen, [{ event: 'alarm', payload: 'not json' }, 'alarm', { event: 'quotes', payload: [1] }]);
});

test('browser: there is no window to move, so the page keeps every press', (t) => {
  t.after(restore);
  const listeners = [];
  globalThis.document = { addEventListener: (type) => listeners.push(type) };
  t.after(() => { delete globalThis.document; });
  openBrowser();
  assert.deepEqual(listeners, []);
});
