/*
 * Serves the embedded pages over a custom scheme and holds the web views to that one origin. The
 * context registers serve_asset() for the scheme, so it has to exist before a first view can load
 * a page. Each view then routes its navigations and permission requests through handlers that ask
 * is_own_page(). That single prefix test decides what may load and who may notify, so changing the
 * origin constant moves all of these together.
 */
#include "shell/gtk/web_view.h"

#include <string>

#include "shell/assets.h"

namespace kitefin::gtk {

namespace {

// Turns the request path into an asset name: "/a%20b.js" becomes "a b.js", and "/" becomes empty
// and then "index.html". A path whose escapes cannot be decoded also ends up empty, so it gets the
// index page too.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  GString_ decoded(g_uri_unescape_string(raw_path ? raw_path : "", nullptr));
  std::string path = decoded ? decoded.get() : "";
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const Asset* asset = uri.starts_with(kPageOrigin) ? find_asset(path) : nullptr;
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream reads the asset's bytes in place, with no copy and no free function, so they must
  // outlive the stream; WebKit may still be reading after this function returns.
  GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->bytes.size())));
  const std::string content_type(mime_type(path));
  // The response property takes the bare type, so "text/html; charset=utf-8" is cut to
  // "text/html". Without a semicolon find() gives npos and the whole string is kept. The header
  // below carries the full value with its charset.
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.substr(0, content_type.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Pages stay on our own origin; links leave through the opener.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves responses to WebKit's default handling. The two remaining types both carry a
  // navigation action, which the cast below relies on.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request for a new window is ignored even for our own address, since only plain navigation
  // passes this test.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Price alarms may notify, and only our own pages may; WebKit then shows the notification
// through the desktop's notification service (or the portal inside a sandbox).
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // Both conditions must hold: our own page asking for, say, the camera is denied, and so is
  // another page asking to notify. Returning TRUE marks the request as answered here.
  if (is_own_page(webkit_web_view_get_uri(view)) && WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace

bool is_own_page(const char* uri) { return uri && std::string_view(uri).starts_with(kPageOrigin); }

GObjectPtr<WebKitWebContext> create_web_context(const std::filesystem::path& data_dir) {
  const std::string base = (data_dir / "webview").string();
  const std::string cache = (data_dir / "webview" / "cache").string();
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // WebKit gives a custom scheme neither standing by itself. The string views cover whole
  // literals, so data() is null-terminated as these C calls need.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());
  webkit_web_context_register_uri_scheme(context.get(), kScheme.data(), serve_asset, nullptr, nullptr);

  // Grants our origin up front, so a page sees notifications as already allowed instead of having
  // to ask first. The permission handler on each view still covers explicit requests.
  g_signal_connect(context.get(), "initialize-notification-permissions",
                   G_CALLBACK(+[](WebKitWebContext* context, gpointer) {
                     WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(kPageOrigin.data());
                     GList* allowed = g_list_append(nullptr, origin);
                     webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
                     // Releases the list together with the origin reference created above.
                     g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
                   }),
                   nullptr);
  return context;
}

WebKitWebView* create_web_view(WebKitWebContext* context, WebKitWebView* related, WebKitUserContentManager* content,
                               bool transparent) {
  // These properties can be set only at construction, hence g_object_new. With a related view, the
  // `context` argument is not used. The new widget starts with a floating reference, which the
  // container it is added to takes over.
  auto* view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", content, nullptr))
                       : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                      "user-content-manager", content, nullptr));

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Zero alpha lets whatever lies behind the view show through wherever the page paints no
  // background.
  if (transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  // A crashed page comes back instead of leaving an empty window.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
                     // A process ended on purpose through the API is left alone; reloading then
                     // would start it again.
                     if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(v);
                   }),
                   nullptr);
  // TRUE tells WebKit the event is handled, which keeps its built-in context menu from opening.
  g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                        WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  return view;
}

}  // namespace kitefin::gtk
