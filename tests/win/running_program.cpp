// A program with kitefin's running-window (a hidden top-level window of class `kitefin.tray`), for
// the installer test: `quits` ends with status 0 on WM_CLOSE as kitefin does, `stays` ignores it
// (a program that hangs on exit), `count` prints how many such windows there are.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

constexpr const wchar_t* kRunningClass = L"kitefin.tray";
// A `stays` program is killed by the test; this only bounds a leak if the test dies first.
constexpr UINT kLifetimeMs = 180'000;
constexpr UINT_PTR kLifetimeTimer = 1;

bool g_ignore_close = false;

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      if (!g_ignore_close) DestroyWindow(window);
      return 0;
    case WM_TIMER:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

int run_window() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kRunningClass;
  if (!RegisterClassExW(&window_class)) return 3;
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kRunningClass, L"kitefin", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                window_class.hInstance, nullptr);
  if (!window) return 3;
  SetTimer(window, kLifetimeTimer, kLifetimeMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return static_cast<int>(message.wParam);
}

BOOL CALLBACK count_running(HWND window, LPARAM count) {
  wchar_t name[64];
  if (GetClassNameW(window, name, 64) && std::wcscmp(name, kRunningClass) == 0) ++*reinterpret_cast<int*>(count);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "count") == 0) {
    int count = 0;
    EnumWindows(count_running, reinterpret_cast<LPARAM>(&count));
    std::printf("%d\n", count);
    return 0;
  }
  if (std::strcmp(mode, "quits") == 0) return run_window();
  if (std::strcmp(mode, "stays") == 0) {
    g_ignore_close = true;
    return run_window();
  }
  std::fprintf(stderr, "usage: running_program quits|stays|count\n");
  return 2;
}
