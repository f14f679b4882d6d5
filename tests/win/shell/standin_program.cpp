/*
 * Launches a copied program with a data directory and journal of its own, then watches and drives
 * it from the test process. Watching means reading the journal file afresh and putting its lines
 * through LineTest predicates; nothing read is kept between calls. Driving goes the other way, as
 * WM_COPYDATA to a message-only window that carries the process id as its title. `call` joins the
 * two: it sends a message under a new id, then polls the journal for the post that has the same
 * id. Waits on the journal and on the control window share one polling helper, so running out of
 * time shows as a false, null or empty result.
 */
#include "standin_program.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/build_paths.h"
#include "lib/platform/win_text.h"
#include "lib/store/kv_store.h"

namespace kitefin::testing {

namespace {

using namespace std::chrono_literals;

// copy_file without options throws when the target exists, so `folder` must not hold a file of
// that name yet.
std::filesystem::path copy_into(const std::filesystem::path& folder, const char* file) {
  const std::filesystem::path from(widen(file));
  const std::filesystem::path to = folder / from.filename();
  std::filesystem::copy_file(from, to);
  return to;
}

// Empty fields are kept: "post\t\tx" gives three fields and "" gives one empty field, so the
// result has at least one entry.
JournalLine split_line(std::string_view line) {
  JournalLine fields;
  while (true) {
    const auto tab = line.find('\t');
    fields.emplace_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line = line.substr(tab + 1);
  }
}

// Polls at a short, fixed pace until `ready` holds or `limit` has passed.
template <class F>
auto poll(std::chrono::milliseconds limit, F ready) -> decltype(ready()) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    auto result = ready();
    // `ready` is asked before the clock is read, so even a zero limit gets one try. The last
    // result is returned as it is, which lets callers wait for a window handle or an optional and
    // receive the value itself. With a limit of 120 ms and a quick `ready`, the tries fall at
    // about 0, 50, 100 and 150 ms.
    if (result || std::chrono::steady_clock::now() >= deadline) return result;
    std::this_thread::sleep_for(50ms);
  }
}

// Before the program starts, so it finds them as a user's earlier runs would have left them.
void write_store(const std::filesystem::path& data_dir, const std::vector<StandinProgram::Variable>& entries) {
  // With nothing to write the store is not even opened, and the program finds the data directory
  // untouched.
  if (entries.empty()) return;
  auto store = KvStore::open(data_dir);
  if (!store) throw std::runtime_error("the store did not open: " + store.error());
  for (const auto& [key, value] : entries) {
    if (auto written = (*store)->set(key, value); !written) throw std::runtime_error("store write: " + written.error());
  }
}

std::string text_of(HWND window) {
  wchar_t text[1024];
  // The count leaves out the terminator, so at most 1023 characters come back. Zero stands for an
  // empty title and for a failure alike; both give "".
  const int n = GetWindowTextW(window, text, 1024);
  return narrow(std::wstring_view(text, n > 0 ? static_cast<std::size_t>(n) : 0));
}

}  // namespace

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit) { return poll(limit, ready); }

bool throughout(const std::function<bool()>& steady, std::chrono::milliseconds span) {
  // The poll waits for the opposite: it ends early with true at the first lapse, and a false at
  // the deadline means no lapse was seen.
  return !poll(span, [&] { return !steady(); });
}

std::string window_texts(HWND window) {
  std::string texts = text_of(window);
  // The enumeration also reaches children of children. It finishes before the call returns, so
  // passing the address of a local string is sound.
  EnumChildWindows(
      window,
      [](HWND child, LPARAM into) {
        *reinterpret_cast<std::string*>(into) += "\n" + text_of(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

LineTest line_of(std::string kind, std::vector<std::string> fields) {
  // The closure owns its strings, so the test may outlive the arguments it was made from.
  return [kind = std::move(kind), fields = std::move(fields)](const JournalLine& line) {
    // The length check keeps line[i + 1] in range: three fields need a line of at least four
    // entries.
    if (line.empty() || line[0] != kind || line.size() < fields.size() + 1) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (line[i + 1] != fields[i]) return false;
    }
    return true;
  };
}

std::size_t index_of(const std::vector<JournalLine>& lines, const LineTest& test) {
  return static_cast<std::size_t>(std::find_if(lines.begin(), lines.end(), test) - lines.begin());
}

// The journal lies beside the program, not in the data directory: that one is the program's.
StandinProgram::StandinProgram(Setup setup) : journal_(folder_.path() / "journal.txt") {
  const auto program = copy_into(folder_.path(), kitefin_binary());
  copy_into(folder_.path(), standin_loader_binary());
  // The store has to be filled before the launch below; this process and the program would
  // otherwise both be working in the data directory.
  write_store(data_.path(), setup.store);
  WinProcess::Environment full{{"KITEFIN_DATA_DIR", narrow(data_.path().wstring())},
                               {"KITEFIN_STANDIN_JOURNAL", narrow(journal_.wstring())}};
  full.insert(full.end(), setup.env.begin(), setup.env.end());
  started_ = std::chrono::steady_clock::now();
  process_ = std::make_unique<WinProcess>(program, full, setup.args);
}

std::string StandinProgram::journal_text() const {
  // Read through a handle that lets the stand-in go on appending.
  HANDLE file = CreateFileW(journal_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A journal that cannot be opened, such as one not created yet, reads as empty, so the polling
  // callers simply try again.
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string text;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(file);
  return text;
}

std::vector<JournalLine> StandinProgram::journal() const {
  std::vector<JournalLine> lines;
  const std::string text = journal_text();
  std::size_t start = 0;
  // A line counts once its end is written.
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(split_line(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

// Each try searches from the top of the journal, so a line written before the call counts too. To
// wait for a further occurrence of the same line, use wait_for_count.
std::optional<JournalLine> StandinProgram::wait_for(const LineTest& test, std::chrono::milliseconds limit) const {
  return poll(limit, [&]() -> std::optional<JournalLine> {
    for (auto& line : journal()) {
      if (test(line)) return line;
    }
    return std::nullopt;
  });
}

std::size_t StandinProgram::count(const LineTest& test) const {
  const auto lines = journal();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), test));
}

bool StandinProgram::wait_for_count(const LineTest& test, std::size_t count, std::chrono::milliseconds limit) const {
  // The parameter hides the method of the same name, hence `this->`.
  return poll(limit, [&] { return this->count(test) >= count; });
}

HWND StandinProgram::control_window(std::chrono::milliseconds limit) const {
  // The process id in the title keeps programs running side by side apart. HWND_MESSAGE is needed
  // because a search of the top-level windows does not find message-only ones.
  const std::wstring title = std::to_wstring(process_->id());
  return poll(limit, [&] { return FindWindowExW(HWND_MESSAGE, nullptr, L"kitefin.standin", title.c_str()); });
}

std::optional<bool> StandinProgram::send(const std::vector<std::string>& fields) {
  HWND control = control_window(kPatience);
  if (!control) return std::nullopt;
  std::string text;
  for (const auto& field : fields) text += (text.empty() ? "" : "\t") + field;
  // The size is in bytes and leaves out the terminator, so the receiver has to go by the length.
  COPYDATASTRUCT data{0, static_cast<DWORD>(text.size()), text.data()};
  DWORD_PTR answer = 0;
  // The call blocks until the answer or the 30 second limit, which keeps `text` alive while the
  // other side reads it.
  if (!SendMessageTimeoutW(control, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 30000,
                           &answer)) {
    return std::nullopt;
  }
  return answer == 1;
}

std::optional<nlohmann::json> StandinProgram::call(std::string_view title, std::string_view command,
                                                   nlohmann::json args) {
  const int id = ++last_call_id_;
  const std::string page = std::string_view(title) == kBandTitle ? kBandPage : kMainPage;
  const nlohmann::json message{{"kind", "invoke"}, {"id", id}, {"command", std::string(command)}, {"args", std::move(args)}};
  // Both no answer and a refusal end the call here, before any waiting on the journal.
  if (send({"message", std::string(title), page, message.dump()}) != true) return std::nullopt;
  const auto answer = wait_for([&](const JournalLine& line) {
    if (line.size() < 3 || line[0] != "post" || line[1] != title) return false;
    // With exceptions turned off, text that is not JSON parses to a discarded value, which is no
    // object and so does not match. A post without an id counts as -1, which no call uses: the
    // first one gets 1001.
    const auto posted = nlohmann::json::parse(line[2], nullptr, false);
    return posted.is_object() && posted.value("id", -1) == id;
  });
  if (!answer) return std::nullopt;
  return nlohmann::json::parse(answer->at(2));
}

HWND StandinProgram::window(std::string_view title) const {
  const std::wstring wide = widen(title);
  // Another process may own a window of the same class and title, so the search resumes after each
  // such window until the owner matches.
  for (HWND found = FindWindowExW(nullptr, nullptr, L"kitefin.window", wide.c_str()); found;
       found = FindWindowExW(nullptr, found, L"kitefin.window", wide.c_str())) {
    DWORD owner = 0;
    GetWindowThreadProcessId(found, &owner);
    if (owner == process_->id()) return found;
  }
  return nullptr;
}

std::vector<HWND> StandinProgram::windows_of_class(const wchar_t* window_class) const {
  std::vector<HWND> windows;
  // The null title matches windows whatever their title.
  for (HWND found = FindWindowExW(nullptr, nullptr, window_class, nullptr); found;
       found = FindWindowExW(nullptr, found, window_class, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(found, &owner);
    if (owner == process_->id()) windows.push_back(found);
  }
  return windows;
}

// A failed ASSERT_TRUE returns from this function alone; the calling test goes on unless it checks
// for a fatal failure itself.
void wait_until_loaded(const StandinProgram& program) {
  for (const auto& [title, page] : {std::pair{kMainTitle, kMainPage}, std::pair{kBandTitle, kBandPage}}) {
    ASSERT_TRUE(program.wait_for(line_of("completed", {title, page, "1"}))) << title << "\n" << program.journal_text();
  }
}

}  // namespace kitefin::testing
