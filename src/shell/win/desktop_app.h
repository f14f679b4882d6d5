#pragma once
// Desktop mode on Windows: the WebView2 shell (shell/win/desktop_shell.h). Without the Microsoft
// Edge WebView2 Runtime the program says where to get it and serves the pages to the default
// browser instead.

#include <optional>
#include <string>

#include "shell/desktop_app.h"

namespace kitefin {

// The installed WebView2 runtime's version as the loader beside the program reports it; none
// when the loader or the runtime is missing.
std::optional<std::string> webview2_runtime_version();

// The notice shown when the runtime is missing.
extern const char* const kMissingWebView2Notice;

}  // namespace kitefin
