#pragma once
// The WebKitGTK adapter of the page bridge (ui/bridge_client.js holds the bridge itself; see
// shell/page_bridge_script.h). Each call is one message with its own reply, which WebKit pairs
// with it; the reply is the JSON envelope {"ok": value} | {"err": text}, parsed, never
// evaluated. Core events arrive as (name, JSON text) arguments of `_deliver`.

namespace kitefin::gtk {

inline constexpr const char* kBridgeMessageHandler = "kitefin";

inline constexpr const char* kBridgeAdapter = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.kitefin;
  if (!channel || window.__KITEFIN__) return;
  const bridge = globalThis.__kitefinBridge({
    send: (message) => channel.postMessage(JSON.stringify(message)).then((answer) => JSON.parse(answer)),
    dragRegions: true,
  });
  const deliver = (event, payloadText) => bridge.receive({ event, payload: JSON.parse(payloadText) });
  Object.defineProperty(window, '__KITEFIN__', {
    value: Object.freeze({ invoke: bridge.invoke, listen: bridge.listen, _deliver: deliver }),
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
