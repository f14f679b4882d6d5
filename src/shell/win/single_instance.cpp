#include "shell/win/single_instance.h"

#include <cstdint>
#include <cwctype>
#include <cstdio>

namespace kitefin::win {

namespace {

constexpr const wchar_t* kInstanceClass = L"kitefin.instance";
constexpr UINT kBringForward = WM_APP + 2;

}  // namespace

std::wstring instance_key(const std::filesystem::path& data_dir) {
  // FNV-1a over the folded path: a short name that a mutex and a window title both accept.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (wchar_t c : data_dir.lexically_normal().wstring()) {
    hash = (hash ^ static_cast<std::uint64_t>(std::towlower(c == L'/' ? L'\\' : c))) * 0x100000001b3ULL;
  }
  wchar_t text[32];
  std::swprintf(text, 32, L"kitefin-%016llx", static_cast<unsigned long long>(hash));
  return text;
}

SingleInstance::SingleInstance(const std::wstring& key, std::function<void()> on_later_start)
    : key_(key), on_later_start_(std::move(on_later_start)) {
  // Local\: one per user session, which is where a second start comes from.
  mutex_.reset(CreateMutexW(nullptr, FALSE, (L"Local\\" + key_).c_str()));
  first_ = mutex_ && GetLastError() != ERROR_ALREADY_EXISTS;
  if (!first_) {
    mutex_.reset();  // the name must go with the first program, not live on in a later one
    return;
  }

  window_ = message_window(kInstanceClass, proc, this, key_.c_str());
}

bool SingleInstance::hand_over() const {
  // The first program may have its lock but not yet its window: a short, bounded wait.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (HWND running = FindWindowExW(HWND_MESSAGE, nullptr, kInstanceClass, key_.c_str())) {
      DWORD process = 0;
      GetWindowThreadProcessId(running, &process);
      // Lets the running program take the foreground, which Windows grants only to the active one.
      AllowSetForegroundWindow(process);
      return PostMessageW(running, kBringForward, 0, 0) != FALSE;
    }
    Sleep(100);
  }
  return false;
}

LRESULT CALLBACK SingleInstance::proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kBringForward) {
    auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && self->on_later_start_) self->on_later_start_();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kitefin::win
