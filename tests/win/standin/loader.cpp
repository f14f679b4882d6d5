// A stand-in for WebView2Loader.dll, for tests only: the loader's four entry points and the
// WebView2 COM objects the shell uses, with no browser behind them. The real kitefin.exe runs
// against it under wine; a test scripts it and reads what the shell did from a journal.
//
// Like the real runtime, everything the host sees happens on the host's UI thread and later
// than the call that caused it: completions and events are posted to a message-only window made
// on the thread that created the first environment.
//
// Navigation: Navigate(uri) journals `navigate`, then (posted) NavigationStarting; if the host
// cancels, `cancelled` and a failed NavigationCompleted. Otherwise, when a WebResourceRequested
// filter matches (`*` matches any run of characters), WebResourceRequested (GET, context
// DOCUMENT) and the host's response read whole (`resource`; `unanswered` when no filter matched
// or no response was put, and the navigation fails); Source becomes the uri, SourceChanged and
// ContentLoading are raised, then NavigationCompleted, successful for a 2xx status. about:blank
// loads without a request. A newer navigation cancels an older one. Reload() journals `reload`
// and navigates to the Source again. With KITEFIN_STANDIN_HOLD_NAVIGATION, a navigation stops
// before NavigationCompleted (`held`) until its view is released.
//
// Environment variables:
//   KITEFIN_STANDIN_JOURNAL  the file journal lines are appended to (none without it)
//   KITEFIN_STANDIN_FAIL     `environment=<hresult>` and/or `controller=<hresult>`, comma-separated:
//                            that creation completes with that result and no object
//   KITEFIN_STANDIN_VERSION  the runtime version reported (default 130.0.2849.80); `none`: no
//                            runtime (GetAvailableCoreWebView2BrowserVersionString and
//                            environment creation fail with ERROR_FILE_NOT_FOUND)
//   KITEFIN_STANDIN_HOLD_NAVIGATION  `1`: every navigation's NavigationCompleted waits for a
//                            `release` of its view, as a page that takes long to paint would
//
// Control: a message-only window of class `kitefin.standin` titled with the process id in
// decimal takes WM_COPYDATA commands (UTF-8, TAB-separated) and answers 1 when it understood the
// command and found its view, else 0. What a command causes happens later, on the UI thread.
//   message<TAB><title><TAB><source uri><TAB><text>   WebMessageReceived, a string message from
//                                                     that source, on the newest live view whose
//                                                     host window has that title
//   request<TAB><title><TAB><uri>                     WebResourceRequested (GET, SCRIPT) there,
//                                                     the response journalled as `resource`
//   browser-exit                                      ProcessFailed (BROWSER_PROCESS_EXITED) on
//                                                     every live view; their environments and
//                                                     controllers are gone (calls fail with
//                                                     ERROR_INVALID_STATE); a new environment works
//   render-failure<TAB><title>                        ProcessFailed (RENDER_PROCESS_EXITED) there
//   release<TAB><title>                               the navigations held there complete (the
//                                                     ones made later are held again)
//   new-version<TAB><version>                         the version reported changes and every live
//                                                     environment raises NewBrowserVersionAvailable
//   fail<TAB><as KITEFIN_STANDIN_FAIL>                for later creations; empty clears
//
// Journal: one line per event, UTF-8, fields TAB-separated, written at once. <title> is the
// host window's title at that moment, results are written as 0x%08X.
//   environment<TAB><user data folder><TAB><result>
//   controller<TAB><title><TAB><result>
//   settings<TAB><title><TAB><Name>=<0|1>       every boolean settings put, by property name
//                                               (UserAgent=<text> and HiddenPdfToolbarItems=<n>
//                                               for the two others)
//   background<TAB><title><TAB><A>,<R>,<G>,<B>   DefaultBackgroundColor put
//   bounds<TAB><title><TAB><l>,<t>,<r>,<b>       Bounds put
//   visible<TAB><title><TAB><0|1>                IsVisible put
//   focus<TAB><title><TAB><reason number>        MoveFocus
//   script<TAB><title><TAB><length>              a document script added (UTF-8 bytes)
//   execute<TAB><title><TAB><script>             ExecuteScript (completes with "null")
//   navigate<TAB><title><TAB><uri>
//   reload<TAB><title>
//   cancelled<TAB><title><TAB><uri>              the host cancelled NavigationStarting
//   resource<TAB><title><TAB><uri><TAB><status><TAB><headers, CRLF as |><TAB><body length>
//   unanswered<TAB><title><TAB><uri>             nothing answered a request (no filter matched or
//                                                no response was put)
//   held<TAB><title><TAB><uri>                   a navigation waits for `release` to complete
//   completed<TAB><title><TAB><uri><TAB><1|0>    NavigationCompleted, IsSuccess
//   post<TAB><title><TAB><text>                  PostWebMessageAsString
//   post-json<TAB><title><TAB><json>             PostWebMessageAsJson
//   close<TAB><title>                            the controller's first Close
//   process-failed<TAB><title><TAB><kind number>
//   new-version<TAB><version>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>

#include "standin.h"

namespace kitefin::standin {

namespace {

constexpr const wchar_t* kControlClass = L"kitefin.standin";
constexpr UINT kRunWork = WM_APP + 1;
constexpr const wchar_t* kDefaultVersion = L"130.0.2849.80";

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

std::optional<HRESULT> parse_hresult(std::wstring_view text) {
  const std::wstring digits(text);
  wchar_t* end = nullptr;
  const unsigned long value = std::wcstoul(digits.c_str(), &end, 0);
  if (digits.empty() || *end != L'\0') return std::nullopt;
  return static_cast<HRESULT>(value);
}

// `environment=0x80070005,controller=0x8007000E`; nothing when any part is not understood.
std::optional<Failures> parse_failures(std::wstring_view text) {
  Failures failures;
  while (!text.empty()) {
    const auto comma = text.find(L',');
    const std::wstring_view part = text.substr(0, comma);
    text = comma == std::wstring_view::npos ? std::wstring_view() : text.substr(comma + 1);
    const auto equals = part.find(L'=');
    if (equals == std::wstring_view::npos) return std::nullopt;
    const auto result = parse_hresult(part.substr(equals + 1));
    const std::wstring_view what = part.substr(0, equals);
    if (!result) return std::nullopt;
    if (what == L"environment") {
      failures.environment = result;
    } else if (what == L"controller") {
      failures.controller = result;
    } else {
      return std::nullopt;
    }
  }
  return failures;
}

class Journal {
 public:
  Journal() {
    const auto path = environment_variable(L"KITEFIN_STANDIN_JOURNAL");
    if (!path) return;
    HANDLE file = CreateFileW(path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) file_.reset(file);
  }

  // One write per line, so a reader polling the file never sees half of one.
  void write(std::initializer_list<std::string_view> fields) {
    if (!file_) return;
    std::string line;
    for (std::string_view field : fields) {
      if (!line.empty()) line += '\t';
      for (char c : field) {
        switch (c) {
          case '\t': line += "\\t"; break;
          case '\r': line += "\\r"; break;
          case '\n': line += "\\n"; break;
          default: line += c;
        }
      }
    }
    line += '\n';
    DWORD written = 0;
    WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

 private:
  win::UniqueHandle file_;
};

// Never destroyed: the host may call in until its very end, and nothing here needs undoing when
// the process goes.
struct State {
  Journal journal;
  Failures failures = parse_failures(environment_variable(L"KITEFIN_STANDIN_FAIL").value_or(L"")).value_or(Failures{});
  std::optional<std::wstring> version = [] {
    const std::wstring chosen = environment_variable(L"KITEFIN_STANDIN_VERSION").value_or(kDefaultVersion);
    return chosen == L"none" ? std::nullopt : std::optional<std::wstring>(chosen);
  }();
  bool hold_navigation = environment_variable(L"KITEFIN_STANDIN_HOLD_NAVIGATION") == L"1";
  win::UniqueWindow control;
  std::vector<Environment*> environments;
};

State& state() {
  static State* const instance = new State;
  return *instance;
}

std::vector<std::wstring_view> split_fields(std::wstring_view text, std::size_t most) {
  std::vector<std::wstring_view> fields;
  while (fields.size() + 1 < most) {
    const auto tab = text.find(L'\t');
    if (tab == std::wstring_view::npos) break;
    fields.push_back(text.substr(0, tab));
    text = text.substr(tab + 1);
  }
  fields.push_back(text);
  return fields;
}

bool announce_new_version(std::wstring version) {
  state().version = version == L"none" ? std::nullopt : std::optional<std::wstring>(version);
  journal({"new-version", narrow(version)});
  for (Environment* environment : environments()) {
    if (environment->alive()) post([environment = retain(environment)] { environment->announce_new_version(); });
  }
  return true;
}

bool change_failures(std::wstring_view failures_text) {
  const auto parsed = parse_failures(failures_text);
  if (parsed) state().failures = *parsed;
  return parsed.has_value();
}

// The last field takes the rest of the text, TABs included.
bool run_command(std::wstring_view text) {
  const std::wstring_view command = text.substr(0, text.find(L'\t'));
  if (command == L"message") {
    const auto fields = split_fields(text, 4);
    return fields.size() == 4 &&
           deliver_message(narrow(fields[1]), std::wstring(fields[2]), std::wstring(fields[3]));
  }
  if (command == L"request") {
    const auto fields = split_fields(text, 3);
    return fields.size() == 3 && request_resource(narrow(fields[1]), std::wstring(fields[2]));
  }
  if (command == L"render-failure") {
    const auto fields = split_fields(text, 2);
    return fields.size() == 2 && fail_render_process(narrow(fields[1]));
  }
  if (command == L"release") {
    const auto fields = split_fields(text, 2);
    return fields.size() == 2 && release_navigations(narrow(fields[1]));
  }
  if (command == L"browser-exit") return text == L"browser-exit" && end_browser_process();
  if (command == L"new-version") {
    const auto fields = split_fields(text, 2);
    return fields.size() == 2 && !fields[1].empty() && announce_new_version(std::wstring(fields[1]));
  }
  if (command == L"fail") {
    const auto fields = split_fields(text, 2);
    return change_failures(fields.size() == 2 ? fields[1] : std::wstring_view());
  }
  return false;
}

LRESULT CALLBACK control_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunWork) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    const std::string_view text(static_cast<const char*>(data->lpData), data->cbData);
    return run_command(widen(text)) ? 1 : 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// On the thread the host creates its first environment on, which is its UI thread.
bool ensure_control_window() {
  State& s = state();
  if (s.control) return true;
  s.control = win::message_window(kControlClass, control_proc, nullptr, std::to_wstring(GetCurrentProcessId()).c_str());
  return static_cast<bool>(s.control);
}

std::wstring default_user_data_folder() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path + L".WebView2";
}

HRESULT make_folder(const std::wstring& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return error ? HRESULT_FROM_WIN32(error.value()) : S_OK;
}

// Version texts are dot-separated numbers; a missing part counts as 0.
std::optional<std::vector<unsigned long>> version_parts(PCWSTR text) {
  if (!text || !*text) return std::nullopt;
  std::vector<unsigned long> parts;
  std::wstring_view rest(text);
  while (true) {
    const auto dot = rest.find(L'.');
    const std::wstring part(rest.substr(0, dot));
    if (part.empty() || part.find_first_not_of(L"0123456789") != std::wstring::npos) return std::nullopt;
    parts.push_back(std::wcstoul(part.c_str(), nullptr, 10));
    if (dot == std::wstring_view::npos) return parts;
    rest = rest.substr(dot + 1);
  }
}

}  // namespace

void journal(std::initializer_list<std::string_view> fields) { state().journal.write(fields); }

std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

std::string window_title(HWND window) {
  wchar_t text[256];
  const int n = window ? GetWindowTextW(window, text, 256) : 0;
  return narrow(std::wstring_view(text, n > 0 ? static_cast<std::size_t>(n) : 0));
}

HRESULT hand_out_text(std::wstring_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::wmemcpy(*out, text.data(), text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

void post(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  HWND control = state().control.get();
  if (control && PostMessageW(control, kRunWork, 0, reinterpret_cast<LPARAM>(owned.get()))) owned.release();
}

const Failures& failures() { return state().failures; }
std::optional<std::wstring> runtime_version() { return state().version; }
bool navigations_held() { return state().hold_navigation; }
std::vector<Environment*>& environments() { return state().environments; }

}  // namespace kitefin::standin

using namespace kitefin::standin;

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  const std::wstring folder = user_data_folder && *user_data_folder ? user_data_folder : default_user_data_folder();
  const auto version = runtime_version();
  if (!version) {
    const HRESULT missing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    journal({"environment", kitefin::narrow(folder), hresult_text(missing)});
    return missing;
  }
  if (!ensure_control_window()) return HRESULT_FROM_WIN32(GetLastError());
  const std::optional<HRESULT> failure = failures().environment;
  post([folder, version = *version, failure, handler = retain(handler)] {
    const HRESULT result = failure ? *failure : make_folder(folder);
    journal({"environment", kitefin::narrow(folder), hresult_text(result)});
    if (FAILED(result)) {
      handler->Invoke(result, nullptr);
      return;
    }
    auto environment = make<Environment>(folder, version);
    handler->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

STDAPI CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  if (!version) return E_POINTER;
  *version = nullptr;
  const auto installed = runtime_version();
  if (!installed) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return hand_out_text(*installed, version);
}

STDAPI CompareBrowserVersions(PCWSTR first, PCWSTR second, int* result) {
  if (!result) return E_POINTER;
  const auto a = version_parts(first), b = version_parts(second);
  if (!a || !b) return E_INVALIDARG;
  *result = 0;
  for (std::size_t i = 0; i < std::max(a->size(), b->size()) && *result == 0; ++i) {
    const unsigned long x = i < a->size() ? (*a)[i] : 0, y = i < b->size() ? (*b)[i] : 0;
    *result = x < y ? -1 : x > y ? 1 : 0;
  }
  return S_OK;
}
