/*
 * Runs a fixed chain of steps against the real WebView2 and turns their results into a text report
 * and an exit status. SelfCheck::run does the synchronous steps itself and then enters the message
 * loop, where the callback that ends one step starts the next: environment, view, navigation, page
 * message, monitor. The step list is the shared state: its last entry is the step in progress, and
 * callbacks look at it to tell whether they still apply. The loop ends through PostQuitMessage,
 * after success, a failure or the deadline, and finish then reads the list.
 */
#include "shell/win/self_check.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/command/core_commands.h"
#include "lib/command/dispatcher.h"
#include "lib/command/runtime.h"
#include "shell/assets.h"
#include "shell/log_file.h"
#include "shell/win/desktop_shell.h"
#include "shell/win/page_bridge.h"
#include "shell/win/ui_thread.h"
#include "shell/win/window_look.h"
#include "shell/win/window_platform.h"

namespace kitefin::win {

namespace {

constexpr const wchar_t* kCheckClass = L"kitefin.self-check";
constexpr UINT_PTR kDeadlineTimer = 1;
// In milliseconds. The text in on_deadline names the same limit as 30 seconds, so the two change
// together.
constexpr UINT kDeadlineMs = 30000;

// Asks the page for one command through the bridge and has it report what came back.
constexpr const char* kRoundTripScript =
    "(() => { const report = (r) => chrome.webview.postMessage(JSON.stringify(Object.assign({kind: 'self-check'}, r)));"
    " if (!window.__KITEFIN__) return report({error: 'no bridge'});"
    " window.__KITEFIN__.invoke('app_info').then((info) => report({version: info && info.version}),"
    " (e) => report({error: String(e)})); })()";

// One line of the report. finish counts a step that still has no result as failed.
struct Step {
  std::string name;
  std::optional<bool> passed;  // none while it runs
  std::string detail;
  // Holds the start time while the step runs and the elapsed time once it ends: begun at 5000 and
  // ended at 5120, it becomes 120.
  long long ms = 0;
};

class SelfCheck {
 public:
  explicit SelfCheck(Core& core)
      : core_(core),
        dispatcher_(core.registry, runtime_, [this](std::function<void()> work) { ui_.post(std::move(work)); },
                    core.store.get()),
        bridge_(dispatcher_, ui_, [](WindowLabel) {}) {
    // The round trip script invokes app_info, so the command must be in the registry before the
    // page loads.
    register_app_info(core_.registry, core_.app, core_.providers);
  }

  // The runtime stops first, while the dispatcher, bridge and UI thread it works with still exist.
  // The bridge was given a bare pointer to the view, so it forgets the view before the view is
  // deleted.
  ~SelfCheck() {
    runtime_.stop();
    bridge_.forget(WindowLabel::main);
    view_.reset();
  }

  int run() {
    if (!check_runtime()) return finish();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
      fail_current("COM 初始化失败");
      return finish();
    }
    // CoUninitialize must balance a successful CoInitializeEx. As a local declared after that
    // success, it runs on both returns below and on no earlier one.
    struct ComScope {
      ~ComScope() { CoUninitialize(); }
    } com_scope;
    if (!make_window()) return finish();
    // Set before the first asynchronous step, so that a callback that never comes still ends the
    // loop.
    SetTimer(window_.get(), kDeadlineTimer, kDeadlineMs, nullptr);
    // If this fails at once, WM_QUIT is already posted and the loop below ends without waiting for
    // the deadline.
    create_environment_step();
    // The loop's exit code is not used: finish works out the result from the steps, so a failed
    // monitor step counts although on_message quits with 0.
    run_message_loop();
    KillTimer(window_.get(), kDeadlineTimer);
    // COM objects go before COM does.
    bridge_.forget(WindowLabel::main);
    view_.reset();
    environment_.reset();
    return finish();
  }

 private:
  // A steady clock, so that a change of the system time during the run cannot distort a duration.
  static long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  // The step before must have its result by now, since pass and fail_current touch only the last
  // entry.
  void begin(std::string name) {
    steps_.push_back(Step{std::move(name), std::nullopt, {}, now_ms()});
  }
  void pass(std::string detail = {}) {
    Step& step = steps_.back();
    step.passed = true;
    step.detail = std::move(detail);
    step.ms = now_ms() - step.ms;
  }
  void fail_current(std::string detail) {
    // Asks whether a result is set, not whether it is true. With no step running, the failure gets
    // an entry of its own instead of overwriting a finished one: a COM failure after the runtime
    // step passed lands here.
    if (steps_.empty() || steps_.back().passed) begin("准备");
    Step& step = steps_.back();
    step.passed = false;
    step.detail = std::move(detail);
    step.ms = now_ms() - step.ms;
  }
  void stop_with(std::string detail) {
    fail_current(std::move(detail));
    PostQuitMessage(1);
  }

  // Has to succeed before the later steps, because create_environment_step dereferences loader_
  // without a test.
  bool check_runtime() {
    begin("WebView2 Runtime");
    loader_ = load_webview2();
    if (!loader_) {
      fail_current("程序旁没有可用的 WebView2Loader.dll");
      return false;
    }
    runtime_version_ = loader_->runtime_version();
    if (!runtime_version_) {
      fail_current("没有找到 Microsoft Edge WebView2 Runtime");
      return false;
    }
    pass("版本 " + *runtime_version_);
    return true;
  }

  bool make_window() {
    begin("隐藏窗口");
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kCheckClass;
    // The result is not looked at: without the class, CreateWindowExW below fails and reports it.
    RegisterClassExW(&window_class);
    // Titled like the main window, so tools that look for its page find this one.
    window_.reset(CreateWindowExW(WS_EX_TOOLWINDOW, kCheckClass, L"kitefin", WS_POPUP, 0, 0, 360, 640, nullptr,
                                  nullptr, window_class.hInstance, nullptr));
    if (!window_) {
      fail_current("CreateWindowEx 失败 (" + std::to_string(GetLastError()) + ")");
      return false;
    }
    // Until this is set, proc finds no SelfCheck and leaves the messages sent during creation to
    // DefWindowProcW.
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    pass();
    return true;
  }

  void create_environment_step() {
    begin("创建 WebView2 环境");
    const std::filesystem::path data = web_view_data_dir(core_);
    // Failure can come two ways: the returned HRESULT says that the start was refused, the
    // callback's result how the creation itself ended.
    const HRESULT started =
        create_environment(*loader_, data, [this, data](ComPtr<ICoreWebView2Environment> environment, HRESULT result) {
          if (!environment) return stop_with(web_view_failure_reason(result) + "（" + hresult_text(result) + "）");
          environment_ = environment;
          pass("数据目录 " + narrow(data.wstring()));
          create_view_step();
        });
    if (FAILED(started)) stop_with(web_view_failure_reason(started) + "（" + hresult_text(started) + "）");
  }

  void create_view_step() {
    begin("创建网页视图");
    // WebView calls on_message and on_notification without testing them, so the one not needed
    // here gets an empty function instead of being left out.
    WebView::Hooks hooks{
        .on_message = [this](std::string text) { on_message(text); },
        .on_notification = [](std::string, std::string) {},
        .on_navigated = [this](bool success) { on_navigated(success); },
        .on_process_failed = [this](int kind) { stop_with("网页进程退出（类型 " + std::to_string(kind) + "）"); },
    };
    WebView::Options options{
        .background = page_background(WindowLabel::main, std::nullopt, 12),
        .security_policy = content_security_policy(core_.providers.origin("holiday_data")),
    };
    WebView::create(environment_.get(), window_.get(), options, std::move(hooks),
                    [this](std::unique_ptr<WebView> view, HRESULT result) {
                      if (!view) return stop_with(web_view_failure_reason(result) + "（" + hresult_text(result) + "）");
                      view_ = std::move(view);
                      bridge_.adopt(WindowLabel::main, view_.get());
                      pass();
                      // Begun before navigate, so that on_navigated finds this step as the last
                      // one.
                      begin("载入主页");
                      view_->navigate("index.html");
                    });
  }

  void on_navigated(bool success) {
    // Acts only while the load step runs. The end of a later navigation, or one that comes after a
    // failure, leaves the report alone.
    if (steps_.back().name != "载入主页" || steps_.back().passed) return;
    if (!success) return stop_with("index.html 没有载入");
    pass();
    begin("网页桥往返");
    view_->execute(kRoundTripScript);
  }

  void on_message(const std::string& text) {
    // With exceptions off, text that is not JSON gives a discarded value; is_object is then false
    // and the text goes to the bridge. The script's own app_info request takes that way too, and
    // only its final report goes on below.
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object() || message.value("kind", "") != "self-check") {
      bridge_.handle_message(WindowLabel::main, text);
      return;
    }
    if (steps_.back().name != "网页桥往返" || steps_.back().passed) return;
    const auto version = message.find("version");
    // A missing bridge or a rejected promise sends an error and no version, so it ends here too,
    // with the whole message in the report.
    if (version == message.end() || !version->is_string() || *version != core_.app.version) {
      return stop_with("页面没有收到 app_info 的应答: " + message.dump());
    }
    pass("app_info 版本 " + version->get<std::string>());
    check_display();
    PostQuitMessage(0);
  }

  void check_display() {
    begin("显示器");
    const auto monitor = describe_monitor(MonitorFromWindow(window_.get(), MONITOR_DEFAULTTOPRIMARY));
    if (!monitor) return fail_current("读不到显示器");
    char text[160];
    // Adding 0.5 before the cast rounds to the nearest whole number: a scale of 1.25 gives 125%
    // and 120 DPI.
    std::snprintf(text, sizeof text, "%d×%d，工作区 %d,%d %d×%d，缩放 %d%%，DPI %u，显示器 %d 个", monitor->frame.width,
                  monitor->frame.height, monitor->work_area.x, monitor->work_area.y, monitor->work_area.width,
                  monitor->work_area.height, static_cast<int>(monitor->scale * 100 + 0.5),
                  static_cast<unsigned>(monitor->scale * 96 + 0.5), GetSystemMetrics(SM_CMONITORS));
    pass(text);
  }

  void on_deadline() {
    KillTimer(window_.get(), kDeadlineTimer);
    stop_with("超过 30 秒没有完成");
  }

  int finish() {
    bool all_passed = !steps_.empty();
    std::string report = "kitefin " + core_.app.version + " 自检 " + china_time_stamp(LogFile::system_clock_ms()) +
                         "（北京时间）\n";
    for (const Step& step : steps_) {
      const bool passed = step.passed.value_or(false);
      all_passed = all_passed && passed;
      report += (passed ? "OK    " : "失败  ") + step.name + "  " + std::to_string(step.ms) + " ms";
      if (!step.detail.empty()) report += "  " + step.detail;
      report += '\n';
    }
    report += all_passed ? "结果: 全部通过\n" : "结果: 未通过\n";
    std::cout << report << std::flush;
    // Binary mode keeps the line ends as they were built. Opening the file empties it, so each run
    // replaces the last report.
    std::ofstream(core_.data_dir / "self-check.txt", std::ios::binary) << report;
    return all_passed ? 0 : 1;
  }

  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<SelfCheck*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_TIMER && wparam == kDeadlineTimer) {
      self->on_deadline();
      return 0;
    }
    if (self && message == WM_SIZE && self->view_) self->view_->fit();
    return DefWindowProcW(window, message, wparam, lparam);
  }

  Core& core_;
  // The order matters: dispatcher_ takes runtime_, and bridge_ takes dispatcher_ and ui_, so those
  // are built first and destroyed last.
  UiThread ui_;
  Runtime runtime_;
  Dispatcher dispatcher_;
  PageBridge bridge_;
  std::optional<WebView2Loader> loader_;
  std::optional<std::string> runtime_version_;
  UniqueWindow window_;
  ComPtr<ICoreWebView2Environment> environment_;
  std::unique_ptr<WebView> view_;
  std::vector<Step> steps_;
};

}  // namespace

int run_self_check(Core& core) {
  SelfCheck check(core);
  return check.run();
}

}  // namespace kitefin::win
