#pragma once
// Desktop mode on Windows: the WebView2 shell (shell/win/desktop_shell.h). Without the Microsoft
// Edge WebView2 Runtime, or when the web views cannot be made, the program says why and serves
// the pages to the default browser instead (shell/win/browser_fallback.h).

#include "shell/desktop_app.h"

namespace kitefin {

// The notice shown when the runtime is missing.
extern const char* const kMissingWebView2Notice;

}  // namespace kitefin
