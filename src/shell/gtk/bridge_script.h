#pragma once
// The page side of the desktop bridge, injected before any page script runs.
//
// window.__KITEFIN__ = {
//   invoke(command, args) → Promise: the command's JSON value, or a rejection with its error text
//   listen(event, cb) → unlisten: cb({ event, payload }) for every core event
// }
// Each call is one message with its own reply (WebKit pairs them); the answer is a JSON
// envelope {"ok": value} | {"err": text}, parsed here, never evaluated. Core events arrive as
// (name, JSON text) arguments of `_deliver`. Elements with `data-drag-region` start a native
// window move on a primary-button press, unless the press lands on a control inside them.

namespace kitefin::gtk {

inline constexpr const char* kBridgeMessageHandler = "kitefin";

inline constexpr const char* kBridgeScript = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.kitefin;
  if (!channel || window.__KITEFIN__) return;
  const post = (message) => channel.postMessage(JSON.stringify(message));
  const listeners = new Map();

  const invoke = (command, args) => {
    let sent;
    try {
      sent = post({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return sent.then((answer) => {
      const envelope = JSON.parse(answer);
      if (Object.prototype.hasOwnProperty.call(envelope, 'err')) throw String(envelope.err);
      return envelope.ok;
    });
  };

  const listen = (event, cb) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(cb);
    return () => { listeners.get(name).delete(cb); };
  };

  const deliver = (event, payloadText) => {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    const payload = JSON.parse(payloadText);
    for (const cb of [...set]) {
      try { cb({ event, payload }); } catch (e) { console.error(e); }
    }
  };

  const controls = 'button, a, input, select, textarea, label, summary, [contenteditable], [data-no-drag]';
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest('[data-drag-region]');
    if (!region) return;
    const control = e.target.closest(controls);
    if (control && region.contains(control)) return;
    e.preventDefault();
    post({ kind: 'drag' }).catch(() => {});
  }, true);

  Object.defineProperty(window, '__KITEFIN__', {
    value: Object.freeze({ invoke, listen, _deliver: deliver }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";

// Injected only when KITEFIN_TRACE_PAGES is set: each page reports its first frame once the
// document is parsed and its scripts have run (not `load`, which also waits for the web
// fonts), and every change of its visibility, through the same channel, for the footprint
// benchmark and the desktop smoke test. A frame callback runs just before its frame is
// painted; a task queued from it runs once that frame is out.
inline constexpr const char* kPageTraceScript = R"JS((() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kitefin;
  if (!channel) return;
  const report = (what) => channel.postMessage(JSON.stringify({ kind: 'trace', what })).catch(() => {});
  document.addEventListener('DOMContentLoaded', () => requestAnimationFrame(() => setTimeout(() => report('painted'))),
    { once: true });
  document.addEventListener('visibilitychange', () => report(document.visibilityState));
})();)JS";

}  // namespace kitefin::gtk
