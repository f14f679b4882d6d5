/*
 * Carries calls from the pages to the dispatcher and events from the core back to the pages. A
 * page message arrives with a reply handle, is checked and sorted by its kind, and is answered at
 * once or when the dispatched command finishes. Events are serialized where they are raised and
 * then queued to the main thread, which hands them to each adopted view. WebKit objects are
 * touched on the main thread, so results from other threads hop there first.
 */
#include "shell/gtk/page_bridge.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string_view>

#include "shell/gtk/bridge_script.h"
#include "shell/gtk/gtk_support.h"
#include "shell/gtk/web_view.h"
#include "shell/page_bridge_script.h"

namespace kitefin::gtk {

namespace {

// Invalid UTF-8 is replaced, because the default error handler would throw on it.
std::string dump_json(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// KITEFIN_TRACE_PAGES=1: pages report their first paint and visibility changes on stderr.
bool tracing_pages() {
  // The environment is read once, on first use; unset, empty and "0" all mean off.
  static const bool on = [] {
    const char* value = std::getenv("KITEFIN_TRACE_PAGES");
    return value && *value && std::string_view(value) != "0";
  }();
  return on;
}

// Milliseconds since the kernel started this process (10 ms resolution), so the figure holds
// the loading of the program and its libraries too.
long long ms_since_process_start() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which may hold spaces: field 22 is the start time in ticks.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // The first token read is field 3, so the loop leaves field 22 in `field`.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  if (field.empty()) return -1;
  // The start time counts from boot with suspended time included, so the clock must do so too. At
  // 100 ticks a second, a start of 123456 ticks is 1234560 ms.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const long long started_ms = std::stoll(field) * 1000 / sysconf(_SC_CLK_TCK);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000 - started_ms;
}

// Runs the script in the top frame only, before the page's own scripts, so the bridge is there
// when they start. The manager keeps its own reference, hence the unref.
void add_script(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

PageBridge::PageBridge(Dispatcher& dispatcher, BeginDrag begin_drag)
    : dispatcher_(dispatcher), begin_drag_(std::move(begin_drag)) {}

// The caller owns the returned reference and drops it once the view holds the manager.
WebKitUserContentManager* PageBridge::new_content_manager(WindowLabel label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  static const std::string bridge_script = page_bridge_script(kBridgeAdapter);
  add_script(content, bridge_script.c_str());
  if (tracing_pages()) add_script(content, kPageTraceScript);
  // The handler has to be registered under the same name as the detail of the signal connected
  // below, or messages would not reach it.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeMessageHandler, nullptr);
  auto on_message = +[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        Binding* binding) -> gboolean {
    binding->bridge->handle_message(binding->label, value, reply);
    return TRUE;
  };
  // The binding tells the handler which window is calling; it is freed together with the signal's
  // closure.
  g_signal_connect_data(content, "script-message-with-reply-received::kitefin", G_CALLBACK(on_message),
                        new Binding{this, label}, [](gpointer b, GClosure*) { delete static_cast<Binding*>(b); },
                        GConnectFlags{});
  return content;
}

void PageBridge::handle_message(WindowLabel label, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Each answer goes back as a JSON envelope string, parsed by the bridge script; the
  // reply handle and its script context are kept until the command has answered.
  JSCContext* js = jsc_value_get_context(value);
  // Must be called exactly once on each path: it releases the two references taken here, and the
  // page's promise waits until it runs.
  auto answer = [reply = webkit_script_message_reply_ref(reply),
                 js = static_cast<JSCContext*>(g_object_ref(js))](const CommandResult& result) {
    const OrderedJson envelope = result ? OrderedJson{{"ok", *result}} : OrderedJson{{"err", result.error()}};
    JSCValue* text = jsc_value_new_string(js, dump_json(envelope).c_str());
    webkit_script_message_reply_return_value(reply, text);
    g_object_unref(text);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };

  WebKitWebView* page_view = view(label);
  // Checked on every message, since a view may have navigated away from the app's own pages since
  // its bridge was set up.
  if (!page_view || !is_own_page(webkit_web_view_get_uri(page_view)) || !jsc_value_is_string(value)) {
    answer(CommandError("无效的调用"));
    return;
  }
  GString_ text(jsc_value_to_string(value));
  Json message = Json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
  // A missing key, a value of another type or a message that is no object gives an empty string,
  // so malformed JSON ends in the invalid-call answer below.
  auto text_member = [&message](const char* key) -> std::string {
    if (!message.is_object() || !message.contains(key) || !message[key].is_string()) return {};
    return message[key].get<std::string>();
  };
  const std::string kind = text_member("kind");
  // With tracing off, a trace message falls through and is refused like any unknown kind.
  if (kind == "trace" && tracing_pages()) {
    std::cerr << "trace: " << window_name(label) << " page " << text_member("what") << " at "
              << ms_since_process_start() << " ms\n";
    answer(null_answer());
    return;
  }
  if (kind == "drag") {
    begin_drag_(label);
    answer(null_answer());
    return;
  }
  const std::string command = text_member("command");
  if (kind != "invoke" || command.empty()) {
    answer(CommandError("无效的调用"));
    return;
  }
  // Async answers come back on a runtime thread; the reply must be made on this one.
  auto shared_answer = std::make_shared<decltype(answer)>(std::move(answer));
  // Moved, never copied: copying recurses once per level of nesting.
  Json arguments = message.contains("args") ? std::move(message["args"]) : Json::object();
  // The command may finish after this function has returned, so the callback holds the answer
  // through a shared pointer, which also keeps it copyable for std::function.
  dispatcher_.dispatch(command, std::move(arguments), label, [shared_answer](CommandResult result) {
    if (g_main_context_is_owner(g_main_context_default())) {
      (*shared_answer)(result);  // before anything the command queued, such as the exit
    } else {
      post_to_main([shared_answer, result = std::move(result)] { (*shared_answer)(result); });
    }
  });
}

void PageBridge::post_event(const std::string& name, const OrderedJson& payload) {
  // Serialized before queuing, so the task does not depend on the caller's payload. The task holds
  // `this`, so the bridge must still exist when it runs.
  post_to_main([this, name, text = dump_json(payload)] { deliver_event(name, text); });
}

void PageBridge::deliver_event(const std::string& name, const std::string& payload_json) {
  for (WebKitWebView* page_view : views_) {
    // A slot is null while its window has no view.
    if (!page_view) continue;
    // Built anew for each view, because ending the builder uses it up and the call takes over the
    // resulting variant.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    static constexpr const char* kBody = "if (window.__KITEFIN__) window.__KITEFIN__._deliver(name, payload);";
    // Name and payload travel as arguments, not spliced into the script text, so quotes in them
    // need no escaping. No callback is given: the outcome of a delivery is not looked at.
    webkit_web_view_call_async_javascript_function(page_view, kBody, -1, g_variant_builder_end(&builder), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace kitefin::gtk
