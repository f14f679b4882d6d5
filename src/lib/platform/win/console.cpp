#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "lib/platform/console.h"

namespace kitefin {

namespace {

bool usable(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

void connect_standard_streams() {
  // Handles handed down (pipes, files) are already in place; a console started from has to be
  // joined first, and then only the streams that have nowhere else to go are pointed at it.
  const bool out = usable(STD_OUTPUT_HANDLE);
  const bool err = usable(STD_ERROR_HANDLE);
  if ((!out || !err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!out) (void)std::freopen("CONOUT$", "w", stdout);
    if (!err) (void)std::freopen("CONOUT$", "w", stderr);
  }
  SetConsoleOutputCP(CP_UTF8);
  // Lines end in "\n" as on Linux: readers of the serving line need not strip a "\r". A GUI
  // program started from Explorer has no descriptor behind its streams (-2), and handing the
  // C runtime one of those is an invalid parameter, which ends the program.
  for (FILE* stream : {stdout, stderr}) {
    if (const int fd = _fileno(stream); fd >= 0) _setmode(fd, _O_BINARY);
  }
}

}  // namespace kitefin
