#pragma once
// The native side of the page bridge on WebView2: each page call becomes one dispatched command
// whose answer goes back, with the call's id, on the UI thread; core events go to every page.

#include <functional>
#include <string>

#include "lib/command/dispatcher.h"
#include "lib/window/per_window.h"
#include "shell/win/ui_thread.h"
#include "shell/win/web_view.h"

namespace kitefin::win {

class PageBridge {
 public:
  using BeginDrag = std::function<void(WindowLabel)>;

  PageBridge(Dispatcher& dispatcher, const UiThread& ui, BeginDrag begin_drag);

  void adopt(WindowLabel label, WebView* view) { views_[label] = view; }
  void forget(WindowLabel label) { views_[label] = nullptr; }

  // A message from the page in window `label`, on the UI thread.
  void handle_message(WindowLabel label, const std::string& text);
  // From any thread: the event reaches every page, in the order posted.
  void post_event(const std::string& name, const OrderedJson& payload);

 private:
  void send(WindowLabel label, const std::string& message);

  Dispatcher& dispatcher_;
  const UiThread& ui_;
  BeginDrag begin_drag_;
  PerWindow<WebView*> views_;
};

}  // namespace kitefin::win
