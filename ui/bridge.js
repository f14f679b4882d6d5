// The one door from page code to the core.
//
// Two transports count as "inside the shell":
//
//  * Desktop mode. Before any page script runs, the desktop shell runs the bridge client
//    (bridge_client.js) with its adapter for the web view's message channel, which sets
//      window.__KITEFIN__ = {
//        invoke(cmd, args) → Promise   // resolves with the command's JSON value,
//                                      // rejects with the core's error text (a string)
//        listen(event, cb) → unlisten  // cb({ event, payload }) for every core event
//      }
//    Shell facilities use the same door under their plugin names
//    ("plugin:opener|open_url", "plugin:autostart|is_enabled|enable|disable").
//    The title bar carries `data-drag-region`: a primary-button press inside it that is not
//    on a control moves the window once the held button has gone a few pixels (the client
//    asks the shell; CSS app-region covers Chromium shells).
//
//  * Browser mode (`kitefin serve`). The page URL carries ?token=…; it is kept in
//    sessionStorage so a reload in the same tab keeps working. Commands are POSTed to
//    /ipc/<command> with the bearer token; events arrive on one EventSource at /events. The
//    same client as the desktop's does the calls and events over it.
//
// Anything else is a plain browser preview: `invoke` logs and resolves to nothing.

import './bridge_client.js';

const TOKEN_KEY = 'kitefin_token';
const g = globalThis;
const ua = (g.navigator && g.navigator.userAgent) || '';

export const isAndroid = /android/i.test(ua);
export const isMobile = isAndroid || /iphone|ipad|ipod/i.test(ua);

function windowLabel() {
  const path = (g.location && g.location.pathname) || '';
  return /band\.html$/.test(path) ? 'band' : 'main';
}

function readToken() {
  if (!g.location) return null;
  let token = null;
  try {
    token = new URLSearchParams(g.location.search).get('token');
  } catch { /* no usable URL */ }
  try {
    if (token) g.sessionStorage.setItem(TOKEN_KEY, token);
    else token = g.sessionStorage.getItem(TOKEN_KEY);
  } catch { /* storage disabled: the URL token still works for this load */ }
  return token || null;
}

// Shell-side facilities that a browser tab provides itself (or cannot provide), as answers.
function browserFacility(cmd, args) {
  if (cmd === 'plugin:opener|open_url') {
    const url = String((args && args.url) || '');
    if (!/^https?:\/\//i.test(url)) return { err: '只能打开网页链接' };
    g.open(url, '_blank', 'noopener');
    return { ok: null };
  }
  if (cmd.startsWith('plugin:autostart|')) {
    return { err: '浏览器模式下不支持开机自启动，请在桌面版中设置' };
  }
  if (cmd.startsWith('plugin:hotkey|')) return { err: '浏览器模式下不支持老板键，请在桌面版中设置' };
  return undefined;
}

async function post(token, window, cmd, args) {
  const facility = browserFacility(cmd, args);
  if (facility) return facility;
  let res;
  try {
    res = await fetch('/ipc/' + encodeURIComponent(cmd), {
      method: 'POST',
      headers: {
        'Authorization': 'Bearer ' + token,
        'Content-Type': 'application/json',
        'X-Kitefin-Window': window,
      },
      body: JSON.stringify(args),
    });
  } catch (e) {
    throw '无法连接 kitefin: ' + ((e && e.message) || e);
  }
  let answer = null;
  try {
    answer = await res.json();
  } catch { /* not JSON: reported below */ }
  if (answer && typeof answer === 'object' && 'err' in answer) return answer;
  if (!res.ok || !answer || !('ok' in answer)) throw 'kitefin 应答无效 (HTTP ' + res.status + ')';
  return answer;
}

// The shared bridge client over HTTP: each call one POST, events from one EventSource opened
// at the first listen. There is no window to move here.
export function browserTransport(token, window = 'main') {
  let source = null;
  const bridge = g.__kitefinBridge({
    send: (message) => (message.kind === 'invoke' ? post(token, window, message.command, message.args) : undefined),
    subscribe(event) {
      source ??= new EventSource('/events?token=' + encodeURIComponent(token));
      source.addEventListener(event, (e) => {
        let payload;
        try {
          payload = JSON.parse(e.data);
        } catch {
          payload = e.data;
        }
        bridge.receive({ event, payload });
      });
    },
  });
  return { invoke: bridge.invoke, listen: bridge.listen };
}

function detect() {
  if (g.__KITEFIN__ && typeof g.__KITEFIN__.invoke === 'function') return g.__KITEFIN__;
  const token = readToken();
  if (token && typeof g.fetch === 'function') return browserTransport(token, windowLabel());
  return null;
}

let transport = detect();

export let inShell = transport !== null;

// Replaces the transport (node tests hand in a fake core; null means plain preview).
export function useTransport(next) {
  transport = next || null;
  inShell = transport !== null;
}

export function invoke(cmd, args = {}) {
  if (!transport) {
    console.log('[mock invoke]', cmd, args);
    return Promise.resolve(undefined);
  }
  return transport.invoke(cmd, args);
}

export function listen(event, cb) {
  if (!transport) return () => {};
  return transport.listen(event, cb);
}
