#pragma once
// The native side of the page bridge: each page call becomes one dispatched command whose
// answer goes back on the main thread; core events go to every page.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "lib/command/dispatcher.h"
#include "lib/window/per_window.h"

namespace kitefin::gtk {

class PageBridge {
 public:
  using BeginDrag = std::function<void(WindowLabel)>;

  PageBridge(Dispatcher& dispatcher, BeginDrag begin_drag);

  // A content manager carrying the bridge script, whose calls are taken as coming from the
  // page in window `label`. The caller owns it.
  WebKitUserContentManager* new_content_manager(WindowLabel label);

  void adopt(WindowLabel label, WebKitWebView* view) { views_[label] = view; }
  void forget(WindowLabel label) { views_[label] = nullptr; }
  WebKitWebView* view(WindowLabel label) const { return views_[label]; }

  // From any thread: the event reaches every page, in the order posted.
  void post_event(const std::string& name, const OrderedJson& payload);

 private:
  struct Binding {
    PageBridge* bridge;
    WindowLabel label;
  };
  void handle_message(WindowLabel label, JSCValue* value, WebKitScriptMessageReply* reply);
  void deliver_event(const std::string& name, const std::string& payload_json);

  Dispatcher& dispatcher_;
  BeginDrag begin_drag_;
  PerWindow<WebKitWebView*> views_;
};

}  // namespace kitefin::gtk
