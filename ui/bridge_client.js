// The page side of the bridge, once for every shell. A plain script, no import or export: the
// desktop shells put its text before their adapter in the script they run ahead of the page's
// own, and bridge.js imports it for its side effect in browser mode.
//
// globalThis.__kitefinBridge(adapter) → { invoke, listen, receive }
//   invoke(command, args) → Promise: the command's JSON value, or a rejection with its error text
//   listen(event, cb) → unlisten: cb({ event, payload }) for every core event of that name
//   receive(message): what the transport brings back, {id, ok} | {id, err} | {event, payload}
//
// The adapter carries the messages:
//   send(message)     {kind: 'invoke', id, command, args} | {kind: 'drag'}. A throw rejects the
//                     call with its reason; a returned promise of the answer ({ok} | {err}) settles
//                     it; otherwise the answer comes later through receive().
//   subscribe(event)  optional: the first listener of `event` has come (a stream per name).
//   dragRegions       true in a desktop window: elements with `data-drag-region` move it.
globalThis.__kitefinBridge = function kitefinBridge(adapter) {
  'use strict';
  const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const reason = (e) => String(e && e.message ? e.message : e);
  const pending = new Map();  // call id → { resolve, reject }
  const listeners = new Map();  // event name → Set of callbacks
  let lastId = 0;

  // Answers come in the order the commands finish; each finds its call by id, once.
  const settle = (id, envelope) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const answer = envelope !== null && typeof envelope === 'object' ? envelope : {};
    if (hasOwn(answer, 'err')) call.reject(String(answer.err));
    else call.resolve(answer.ok);
  };

  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = ++lastId;
    pending.set(id, { resolve, reject });
    let sent;
    try {
      sent = adapter.send({ kind: 'invoke', id, command: String(command), args: args ?? {} });
    } catch (e) {
      pending.delete(id);
      reject(reason(e));
      return;
    }
    if (sent && typeof sent.then === 'function') {
      sent.then((envelope) => settle(id, envelope), (e) => settle(id, { err: reason(e) }));
    }
  });

  // A listener that throws is the page's fault: it is logged and the others still hear the event.
  const deliver = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const cb of [...set]) {
      try { cb({ event, payload }); } catch (e) { console.error(e); }
    }
  };

  const listen = (event, cb) => {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
      if (adapter.subscribe) adapter.subscribe(name);
    }
    set.add(cb);
    return () => { set.delete(cb); };
  };

  const receive = (message) => {
    if (message === null || typeof message !== 'object') return;
    if (typeof message.id === 'number') settle(message.id, message);
    else if (typeof message.event === 'string') deliver(message.event, message.payload);
  };

  const askToMove = () => {
    try {
      const sent = adapter.send({ kind: 'drag' });
      if (sent && typeof sent.catch === 'function') sent.catch(() => {});
    } catch { /* the window simply stays */ }
  };

  // A move starts once the held primary button has gone a few pixels, so a click or a
  // double-click (the band's grip brings the main window back with one) reaches the page
  // untouched; a press on a control inside the region is the control's.
  const watchDragRegions = () => {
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
      askToMove();
    }, true);
    document.addEventListener('mouseup', () => { press = null; }, true);
  };

  if (adapter.dragRegions) watchDragRegions();
  return { invoke, listen, receive };
};
