#pragma once
// `kitefin.exe --self-check`: what a user with a real Windows PC runs and sends back. It makes
// the real WebView2 environment and a view in a hidden window, loads the main page from the
// embedded assets, makes one bridge round trip from that page, reads the monitors, and prints
// a short report (also written to self-check.txt in the data directory). Exit status 0 only
// when every step passed; done within 30 s in any case.

#include "lib/startup/startup.h"

namespace kitefin::win {

int run_self_check(Core& core);

}  // namespace kitefin::win
