#pragma once
// The WebView2 adapter of the page bridge (ui/bridge_client.js holds the bridge itself; see
// shell/page_bridge_script.h). chrome.webview carries plain messages with no replies, so each
// call carries an id and its answer names it; core events come as messages too (the framing is
// shell/page_messages.h).

namespace kitefin::win {

inline constexpr const char* kBridgeAdapter = R"JS((() => {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window.__KITEFIN__) return;
  const bridge = globalThis.__kitefinBridge({
    send: (message) => { webview.postMessage(JSON.stringify(message)); },
    dragRegions: true,
  });
  webview.addEventListener('message', (e) => {
    let message;
    try { message = typeof e.data === 'string' ? JSON.parse(e.data) : null; } catch { return; }
    bridge.receive(message);
  });
  Object.defineProperty(window, '__KITEFIN__', {
    value: Object.freeze({ invoke: bridge.invoke, listen: bridge.listen }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";

}  // namespace kitefin::win
