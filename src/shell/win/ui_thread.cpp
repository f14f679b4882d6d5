/*
 * Hands work from other threads to the UI thread through its message queue. post puts the work on
 * the heap and sends its address in a message; ui_thread_proc takes ownership back, runs the work
 * and deletes it. The destructor frees what never ran.
 */
#include "shell/win/ui_thread.h"

#include <memory>

namespace kitefin::win {

namespace {

constexpr UINT kRunWork = WM_APP + 1;
constexpr const wchar_t* kUiThreadClass = L"kitefin.ui-thread";

using Work = std::function<void()>;

LRESULT CALLBACK ui_thread_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kRunWork) return DefWindowProcW(window, message, wparam, lparam);
  std::unique_ptr<Work> work(reinterpret_cast<Work*>(lparam));
  (*work)();
  return 0;
}

}  // namespace

UiThread::UiThread()
    : thread_id_(GetCurrentThreadId()), window_(message_window(kUiThreadClass, ui_thread_proc)) {}

UiThread::~UiThread() {
  MSG message{};
  while (window_ && PeekMessageW(&message, window_.get(), kRunWork, kRunWork, PM_REMOVE)) {
    delete reinterpret_cast<Work*>(message.lParam);
  }
}

void UiThread::post(std::function<void()> work) const {
  auto owned = std::make_unique<Work>(std::move(work));
  // The queued message owns the work only if posting succeeded; otherwise it is freed here.
  if (window_ && PostMessageW(window_.get(), kRunWork, 0, reinterpret_cast<LPARAM>(owned.get()))) owned.release();
}

int run_message_loop() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace kitefin::win
