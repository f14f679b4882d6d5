/*
 * Carries calls from the pages to the dispatcher, and answers and events back to them. The views
 * are touched on the UI thread alone; work finished elsewhere is posted there first.
 */
#include "shell/win/page_bridge.h"

#include "shell/page_messages.h"

namespace kitefin::win {

PageBridge::PageBridge(Dispatcher& dispatcher, const UiThread& ui, BeginDrag begin_drag)
    : dispatcher_(dispatcher), ui_(ui), begin_drag_(std::move(begin_drag)) {}

void PageBridge::handle_message(WindowLabel label, const std::string& text) {
  PageMessage message = parse_page_message(text);
  if (message.kind == PageMessage::Kind::drag) {
    begin_drag_(label);
    return;
  }
  if (message.kind == PageMessage::Kind::invalid) {
    // Without an id no one waits for the answer.
    if (message.id) send(label, answer_message(*message.id, CommandError("无效的调用")));
    return;
  }
  const std::int64_t id = *message.id;
  dispatcher_.dispatch(std::move(message.command), std::move(message.args), label,
                       [this, label, id](CommandResult result) {
                         // The text is built on the thread that finished the command; just the
                         // sending has to happen on the UI thread.
                         std::string answer = answer_message(id, result);
                         if (ui_.is_current()) {
                           send(label, answer);  // before anything the command queued, such as the exit
                         } else {
                           ui_.post([this, label, answer = std::move(answer)] { send(label, answer); });
                         }
                       });
}

void PageBridge::post_event(const std::string& name, const OrderedJson& payload) {
  // Posted even when already on the UI thread, which keeps events in order. The text is built
  // once, before posting, so payload need not outlive the call.
  ui_.post([this, message = event_message(name, payload)] {
    for (WebView* view : views_) {
      if (view) view->post(message);
    }
  });
}

// A window closed meanwhile takes its answers with it.
void PageBridge::send(WindowLabel label, const std::string& message) {
  if (WebView* view = views_[label]) view->post(message);
}

}  // namespace kitefin::win
