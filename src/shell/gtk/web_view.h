#pragma once
// The web views: pages served from the embedded assets on one origin of our own scheme, kept
// on that origin, with local storage and web data under the data directory.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "shell/gtk/gtk_support.h"

namespace kitefin::gtk {

inline constexpr std::string_view kScheme = "kitefin";
inline constexpr std::string_view kPageOrigin = "kitefin://app/";

bool is_own_page(const char* uri);

// One context, one origin for both pages: local storage is shared.
GObjectPtr<WebKitWebContext> create_web_context(const std::filesystem::path& data_dir);

// A view whose page talks through `content`. Given a `related` view, the new one shares its
// web process (and so its context).
WebKitWebView* create_web_view(WebKitWebContext* context, WebKitWebView* related, WebKitUserContentManager* content,
                               bool transparent);

}  // namespace kitefin::gtk
