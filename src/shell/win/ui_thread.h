#pragma once
// The way back onto the UI thread: work posted from any thread runs there, in order, as a
// message to a hidden message-only window.

#include <windows.h>

#include <functional>

#include "shell/win/win_support.h"

namespace kitefin::win {

class UiThread {
 public:
  // On the thread that runs the message loop.
  UiThread();
  // Work still queued is dropped, never run.
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // From any thread. Work posted once the window is gone is dropped.
  void post(std::function<void()> work) const;
  bool is_current() const { return GetCurrentThreadId() == thread_id_; }

 private:
  DWORD thread_id_;
  UniqueWindow window_;
};

// Runs this thread's messages until WM_QUIT; its exit code.
int run_message_loop();

}  // namespace kitefin::win
