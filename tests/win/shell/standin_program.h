#pragma once
// The real kitefin.exe against the stand-in WebView2 loader (tests/win/standin/): both copied
// into a fresh folder, started in desktop mode with a data directory and a journal of its own.
// The test reads what the shell did from the journal and scripts the "browser" through the
// stand-in's control window.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures/temp_dir.h"
#include "fixtures/win_process.h"

namespace kitefin::testing {

// Where this build put the stand-in loader (generated per build tree).
const char* standin_loader_binary();

// Generous: wine starts slowly, and CI may be busy.
inline constexpr std::chrono::milliseconds kPatience{60000};

// Whether `ready` came to hold within `limit` (asked again every 50 ms).
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = kPatience);

// One journal line, split at its TABs; the first field is the kind.
using JournalLine = std::vector<std::string>;
using LineTest = std::function<bool(const JournalLine&)>;

// A line of `kind` whose next fields are `fields` (later fields may be anything).
LineTest line_of(std::string kind, std::vector<std::string> fields = {});

class StandinProgram {
 public:
  // `env` is added to the program's environment (KITEFIN_STANDIN_FAIL, KITEFIN_STANDIN_VERSION, ...).
  using Variable = std::pair<std::string, std::string>;
  explicit StandinProgram(std::initializer_list<Variable> env = {});
  StandinProgram(const StandinProgram&) = delete;
  StandinProgram& operator=(const StandinProgram&) = delete;

  const std::filesystem::path& data_dir() const { return data_.path(); }
  // The running program: its output streams, and kill() before the end.
  WinProcess& process() { return *process_; }
  // Its exit status, or nothing while it still runs after `limit`.
  std::optional<unsigned long> exit_status(std::chrono::milliseconds limit = kPatience) const {
    return process_->wait(limit);
  }

  std::vector<JournalLine> journal() const;
  // The first line passing `test`, waiting for it up to `limit`.
  std::optional<JournalLine> wait_for(const LineTest& test, std::chrono::milliseconds limit = kPatience) const;
  // Whether at least `count` lines pass `test`, waiting for them up to `limit`.
  bool wait_for_count(const LineTest& test, std::size_t count, std::chrono::milliseconds limit = kPatience) const;
  std::size_t count(const LineTest& test) const;
  // The journal as text, for failure messages.
  std::string journal_text() const;

  // Sends a control command (fields joined with TABs); the stand-in's answer (true: understood and
  // its view found), or nothing when its control window never appeared.
  std::optional<bool> send(const std::vector<std::string>& fields);

  // The shell's top-level window with `title`, or null.
  HWND window(std::string_view title) const;

 private:
  HWND control_window(std::chrono::milliseconds limit) const;

  TempDir folder_;  // the program and the loader
  TempDir data_;
  std::filesystem::path journal_;
  std::unique_ptr<WinProcess> process_;
};

}  // namespace kitefin::testing
