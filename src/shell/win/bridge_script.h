#pragma once
// The page side of the desktop bridge on WebView2, added to every document before its own
// scripts. It gives pages the same object as the GTK shell does:
//
// window.__KITEFIN__ = {
//   invoke(command, args) → Promise: the command's JSON value, or a rejection with its error text
//   listen(event, cb) → unlisten: cb({ event, payload }) for every core event
// }
//
// chrome.webview carries plain messages with no replies, so each call carries an id and its
// answer names it (see shell/page_messages.h); answers come in the order commands finish.
// Elements with `data-drag-region` start a native window move when the primary button is
// pressed on them (not on a control inside them) and moved; the page keeps its clicks.

namespace kitefin::win {

inline constexpr const char* kBridgeScript = R"JS((() => {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window.__KITEFIN__) return;
  const post = (message) => webview.postMessage(JSON.stringify(message));
  const pending = new Map();  // call id → { resolve, reject }
  const listeners = new Map();
  let lastId = 0;

  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = ++lastId;
    pending.set(id, { resolve, reject });
    try {
      post({ kind: 'invoke', id, command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      pending.delete(id);
      reject(String(e && e.message ? e.message : e));
    }
  });

  const listen = (event, cb) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(cb);
    return () => { listeners.get(name).delete(cb); };
  };

  const answer = (message) => {
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (Object.prototype.hasOwnProperty.call(message, 'err')) call.reject(String(message.err));
    else call.resolve(message.ok);
  };

  const deliver = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const cb of [...set]) {
      try { cb({ event, payload }); } catch (e) { console.error(e); }
    }
  };

  webview.addEventListener('message', (e) => {
    let message;
    try { message = typeof e.data === 'string' ? JSON.parse(e.data) : null; } catch { return; }
    if (!message || typeof message !== 'object') return;
    if (typeof message.id === 'number') answer(message);
    else if (typeof message.event === 'string') deliver(message.event, message.payload);
  });

  // A move starts once the held button has gone a few pixels, so a click or a double-click
  // (the band's grip brings the main window back with one) reaches the page untouched.
  const controls = 'button, a, input, select, textarea, label, summary, [contenteditable], [data-no-drag]';
  const DRAG_SLOP = 4;
  let press = null;
  document.addEventListener('mousedown', (e) => {
    press = null;
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest('[data-drag-region]');
    if (!region) return;
    const control = e.target.closest(controls);
    if (control && region.contains(control)) return;
    e.preventDefault();
    press = { x: e.screenX, y: e.screenY };
  }, true);
  document.addEventListener('mousemove', (e) => {
    if (!press) return;
    if ((e.buttons & 1) === 0) { press = null; return; }
    if (Math.abs(e.screenX - press.x) < DRAG_SLOP && Math.abs(e.screenY - press.y) < DRAG_SLOP) return;
    press = null;
    try { post({ kind: 'drag' }); } catch { /* the window simply stays */ }
  }, true);
  document.addEventListener('mouseup', () => { press = null; }, true);

  Object.defineProperty(window, '__KITEFIN__', {
    value: Object.freeze({ invoke, listen }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";

}  // namespace kitefin::win
