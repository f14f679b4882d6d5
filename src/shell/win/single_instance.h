#pragma once
// One running program per data directory: a later start hands over to the running one, whose
// main window comes forward, and leaves.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

#include "shell/win/win_support.h"

namespace kitefin::win {

// Tells programs apart by their data directory, case aside (Windows paths ignore it).
std::wstring instance_key(const std::filesystem::path& data_dir);

class SingleInstance {
 public:
  // On the UI thread. The first to claim `key` runs `on_later_start` (on this thread) each time
  // a later start hands over.
  SingleInstance(const std::wstring& key, std::function<void()> on_later_start);
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool first() const { return first_; }

  // For a later start: asks the first to bring its main window forward. False when no running
  // program answered within a moment (it may be starting, or gone).
  bool hand_over() const;

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  std::wstring key_;
  std::function<void()> on_later_start_;
  UniqueHandle mutex_;
  bool first_ = false;
  UniqueWindow window_;
};

}  // namespace kitefin::win
