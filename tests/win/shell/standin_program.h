#pragma once
// The real kitefin.exe against the stand-in WebView2 loader (tests/win/standin/): both copied
// into a fresh folder, started in desktop mode with a data directory and a journal of its own.
// The test reads what the shell did from the journal and scripts the "browser" through the
// stand-in's control window; it plays the pages by sending their messages.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/temp_dir.h"
#include "fixtures/win_process.h"

namespace kitefin::testing {

// Where this build put the stand-in loader (generated per build tree).
const char* standin_loader_binary();

// The two windows, by title, and the pages they show.
inline constexpr const char* kMainTitle = "kitefin";
inline constexpr const char* kBandTitle = "kitefin 挂件";
inline constexpr const char* kMainPage = "https://kitefin.app/index.html";
inline constexpr const char* kBandPage = "https://kitefin.app/band.html";
// A creation's result in the journal.
inline constexpr const char* kOk = "0x00000000";

// Generous: wine starts slowly, and CI may be busy.
inline constexpr std::chrono::milliseconds kPatience{60000};

// Whether `ready` came to hold within `limit` (asked again every 50 ms).
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = kPatience);
// Whether `steady` held each time it was asked for `span` (every 50 ms): a state that must not
// change, watched for a while.
bool throughout(const std::function<bool()>& steady, std::chrono::milliseconds span);

// One journal line, split at its TABs; the first field is the kind.
using JournalLine = std::vector<std::string>;
using LineTest = std::function<bool(const JournalLine&)>;

// A line of `kind` whose next fields are `fields` (later fields may be anything).
LineTest line_of(std::string kind, std::vector<std::string> fields = {});
// Where the first line passing `test` is in `lines` (lines.size() when none does).
std::size_t index_of(const std::vector<JournalLine>& lines, const LineTest& test);

// The text of a window and of the windows inside it (a message box's text is a child's).
std::string window_texts(HWND window);

// How a program starts (outside its class: a default argument cannot use the member
// initializers of a class nested in one still being defined).
struct ProgramSetup {
  using Variable = std::pair<std::string, std::string>;
  std::vector<Variable> env = {};  // added to the program's environment (KITEFIN_STANDIN_FAIL, ...)
  std::vector<std::string> args = {};
  std::vector<Variable> store = {};  // keys written to its store before it starts
};

class StandinProgram {
 public:
  using Variable = ProgramSetup::Variable;
  using Setup = ProgramSetup;
  explicit StandinProgram(Setup setup = {});
  StandinProgram(const StandinProgram&) = delete;
  StandinProgram& operator=(const StandinProgram&) = delete;

  const std::filesystem::path& data_dir() const { return data_.path(); }
  // The running program: its output streams, and kill() before the end.
  WinProcess& process() { return *process_; }
  // When it was started: the program's own clocks start later.
  std::chrono::steady_clock::time_point started() const { return started_; }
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

  // The page of window `title` calls `command` through the bridge; the answer ({"id":..,"ok":..}
  // or {"id":..,"err":..}), or nothing when none came.
  std::optional<nlohmann::json> call(std::string_view title, std::string_view command,
                                     nlohmann::json args = nlohmann::json::object());

  // The shell's top-level window with `title`, or null.
  HWND window(std::string_view title) const;
  // The program's top-level windows of `window_class` (the tray's, a message box's "#32770").
  std::vector<HWND> windows_of_class(const wchar_t* window_class) const;

 private:
  HWND control_window(std::chrono::milliseconds limit) const;

  TempDir folder_;  // the program and the loader
  TempDir data_;
  std::filesystem::path journal_;
  std::chrono::steady_clock::time_point started_;
  std::unique_ptr<WinProcess> process_;
  int last_call_id_ = 1000;  // clear of the ids tests write by hand
};

// Both windows' pages loaded, so their views take messages and requests (a gtest assertion).
void wait_until_loaded(const StandinProgram& program);

}  // namespace kitefin::testing
