/*
 * Loads WebView2, creates its environment and wraps one controller and its view in a WebView. The
 * order is load_webview2, create_environment, WebView::create, each feeding the next, and both
 * creations answer through callbacks. configure runs before the view is handed over, so settings,
 * scripts, asset server and event handlers are in place before the first navigate. Events then
 * leave through the hooks. The handlers hold a bare pointer to the WebView, so it must outlive
 * whatever events its controller can still raise.
 */
#include "shell/win/web_view.h"

#include <shlwapi.h>

#include <cstdio>
#include <string>

#include "shell/assets.h"
#include "shell/page_bridge_script.h"
#include "shell/win/bridge_script.h"

namespace kitefin::win {

namespace {

using EnvironmentCompleted = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                      ICoreWebView2Environment*>;
using ControllerCompleted = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                     IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                     ICoreWebView2Controller*>;
using ResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler,
                                   IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = Callback<ICoreWebView2NavigationStartingEventHandler,
                                    IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler,
                                    IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs*>;
using PermissionRequested = Callback<ICoreWebView2PermissionRequestedEventHandler,
                                     IID_ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2PermissionRequestedEventArgs*>;
using MessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler,
                                 IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>;
using ProcessFailed = Callback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                               ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using NavigationCompleted = Callback<ICoreWebView2NavigationCompletedEventHandler,
                                     IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                     ICoreWebView2NavigationCompletedEventArgs*>;
using ContextMenuRequested = Callback<ICoreWebView2ContextMenuRequestedEventHandler,
                                      IID_ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                                      ICoreWebView2ContextMenuRequestedEventArgs*>;
using ScriptExecuted = Callback<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                HRESULT, LPCWSTR>;
using NotificationReceived = Callback<ICoreWebView2NotificationReceivedEventHandler,
                                      IID_ICoreWebView2NotificationReceivedEventHandler, ICoreWebView2*,
                                      ICoreWebView2NotificationReceivedEventArgs*>;

// Takes over a string that WebView2 allocated, so each such string may pass through here only
// once. Null gives an empty string.
std::string take_text(LPWSTR text) {
  CoTaskText owned(text);
  return owned ? narrow(owned.get()) : std::string();
}

// The editing entries of the page's menu; everything else the browser would offer goes.
bool is_editing_entry(std::wstring_view name) {
  // These are the entries' fixed names, not their translated labels, so the comparison holds in
  // any display language.
  return name == L"copy" || name == L"cut" || name == L"paste" || name == L"pasteAndMatchStyle" ||
         name == L"selectAll";
}

template <class Fn>
Fn loader_export(HMODULE loader, const char* name) {
  // The step through a plain function pointer keeps compilers from warning about a cast between
  // unlike function types. A missing export gives null, which load_webview2 tests for.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(loader, name)));
}

}  // namespace

// A plain prefix match, so kAppOrigin has to end with its slash: without it, a longer host name
// that begins the same way would match too.
bool is_own_page(std::string_view url) { return url.starts_with(kAppOrigin); }

std::optional<WebView2Loader> load_webview2() {
  // Beside the program only, never from the search path.
  HMODULE loader = LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  if (!loader) return std::nullopt;
  // The library is not unloaded, since this structure holds addresses inside it.
  const WebView2Loader api{
      loader_export<WebView2Loader::CreateEnvironment>(loader, "CreateCoreWebView2EnvironmentWithOptions"),
      loader_export<WebView2Loader::GetVersion>(loader, "GetAvailableCoreWebView2BrowserVersionString")};
  // Both exports or nothing, so whoever holds a WebView2Loader can call either without a test.
  if (!api.create_environment || !api.available_version) return std::nullopt;
  return api;
}

std::optional<std::string> WebView2Loader::runtime_version() const {
  LPWSTR version = nullptr;
  // The null folder asks for the installed Runtime rather than one shipped in a folder. A failure
  // or an empty version both count as not installed.
  const HRESULT found = available_version(nullptr, &version);
  CoTaskText owned(version);
  if (FAILED(found) || !owned || !*owned) return std::nullopt;
  return narrow(owned.get());
}

std::string hresult_text(HRESULT result) {
  // The prefix, eight digits and the terminator take 11 of the 16 characters: E_FAIL gives
  // 0x80004005.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return code;
}

// Names a cause only for codes that point to one. The self-check puts hresult_text beside it, so a
// code that falls to the default can still be told apart.
std::string web_view_failure_reason(HRESULT result) {
  switch (result) {
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED):
      return "找不到可用的 Microsoft Edge WebView2 Runtime";
    case E_ACCESSDENIED:
      return "无法写入网页数据目录（没有权限）";
    case HRESULT_FROM_WIN32(ERROR_INVALID_STATE):
      return "网页数据目录正被另一个程序以不同设置使用";
    case HRESULT_FROM_WIN32(ERROR_DISK_FULL):
      return "磁盘已满";
    case E_OUTOFMEMORY:
      return "内存不足";
    default:
      return "WebView2 无法创建网页视图";
  }
}

HRESULT create_environment(const WebView2Loader& loader, const std::filesystem::path& user_data_dir,
                           EnvironmentReady ready) {
  auto completed = EnvironmentCompleted::make([ready](HRESULT result, ICoreWebView2Environment* environment) {
    // The argument is only lent for the call. AddRef makes the reference that adopt then takes
    // over without counting. On failure the null pointer goes on to ready together with the
    // result.
    if (environment) environment->AddRef();
    ready(ComPtr<ICoreWebView2Environment>::adopt(environment), result);
    return S_OK;
  });
  // The local reference to the handler ends with this function; WebView2 keeps its own until it
  // has called back. A refused start is only returned and does not reach ready.
  return loader.create_environment(nullptr, user_data_dir.wstring().c_str(), nullptr, completed.get());
}

void WebView::create(ICoreWebView2Environment* environment, HWND host, Options options, Hooks hooks, Ready ready) {
  auto shared_environment = ComPtr<ICoreWebView2Environment>::adopt(environment);
  // adopt took the pointer without counting, so this supplies the reference it will later release.
  environment->AddRef();
  // Captures copies, because the callback may run after create has returned and its parameters are
  // gone.
  auto completed = ControllerCompleted::make([=](HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
      // Success without a controller is turned into E_FAIL, so that a null view never comes with a
      // success code.
      ready(nullptr, FAILED(result) ? result : E_FAIL);
      return S_OK;
    }
    controller->AddRef();
    std::unique_ptr<WebView> view(
        new WebView(shared_environment, host, ComPtr<ICoreWebView2Controller>::adopt(controller), hooks));
    view->configure(options);
    ready(std::move(view), S_OK);
    return S_OK;
  });
  const HRESULT started = environment->CreateCoreWebView2Controller(host, completed.get());
  // Unlike create_environment, a refused start is reported through ready, so the caller has one
  // place to handle failure.
  if (FAILED(started)) ready(nullptr, started);
}

WebView::WebView(ComPtr<ICoreWebView2Environment> environment, HWND host, ComPtr<ICoreWebView2Controller> controller,
                 Hooks hooks)
    : environment_(std::move(environment)), host_(host), controller_(std::move(controller)), hooks_(std::move(hooks)) {
  // May leave view_ null, so the methods that use the view test it first. controller_ needs no
  // such test, since create builds a WebView only around a real one.
  controller_->get_CoreWebView2(view_.put());
}

WebView::~WebView() {
  // Closed explicitly rather than with the last reference, because other holders could keep the
  // controller, and handlers that point at this object, alive longer.
  if (controller_) controller_->Close();
}

void WebView::configure(const Options& options) {
  // Newer interfaces are asked for at run time: a Runtime that lacks one gives null, and that
  // setting is passed over.
  if (auto two = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    two->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, options.background.r, options.background.g, options.background.b});
  }
  if (!view_) return;
  quiet_settings(options.dev_tools);
  keep_editing_menu();
  // Such a script runs in documents created from now on, ahead of the page's own scripts, so it
  // has to be added before the first navigate.
  view_->AddScriptToExecuteOnDocumentCreated(widen(page_bridge_script(kBridgeAdapter)).c_str(), nullptr);
  serve_assets(options.security_policy);
  keep_pages_home();
  watch_processes();
  route_messages();
  take_notifications();
  fit();
}

// A program's window, not a browser: no reload, print, find, zoom, swipes, autofill or saved
// passwords, no status bar; dev tools only when asked for.
void WebView::quiet_settings(bool dev_tools) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(settings.put())) || !settings) return;
  settings->put_AreDevToolsEnabled(dev_tools ? TRUE : FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  // A failed load then shows no browser error page; the host learns of it through on_navigated.
  settings->put_IsBuiltInErrorPageEnabled(FALSE);
  // Without the event that trims it, the browser's whole menu would show: none then.
  const bool trimmable = static_cast<bool>(view_.query<ICoreWebView2_11>(IID_ICoreWebView2_11));
  // Reads as (trimmable || dev_tools) ? TRUE : FALSE, so with dev tools on the menu stays even
  // where it cannot be trimmed.
  settings->put_AreDefaultContextMenusEnabled(trimmable || dev_tools ? TRUE : FALSE);
  // Each later settings interface is asked for on its own, so an older Runtime loses only the
  // settings it does not know.
  if (auto three = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    three->put_AreBrowserAcceleratorKeysEnabled(dev_tools ? TRUE : FALSE);
  }
  if (auto four = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
    four->put_IsGeneralAutofillEnabled(FALSE);
    four->put_IsPasswordAutosaveEnabled(FALSE);
  }
  if (auto five = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
    five->put_IsPinchZoomEnabled(FALSE);
  }
  if (auto six = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) {
    six->put_IsSwipeNavigationEnabled(FALSE);
  }
}

// Copy and paste stay where text can be selected; nothing else of the browser's menu does.
void WebView::keep_editing_menu() {
  auto eleven = view_.query<ICoreWebView2_11>(IID_ICoreWebView2_11);
  if (!eleven) return;
  // The token would serve to remove the handler. It is dropped because the handler stays as long
  // as the view.
  EventRegistrationToken token{};
  eleven->add_ContextMenuRequested(
      ContextMenuRequested::make([](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
        ComPtr<ICoreWebView2ContextMenuItemCollection> items;
        UINT32 count = 0;
        if (FAILED(args->get_MenuItems(items.put())) || FAILED(items->get_Count(&count))) return S_OK;
        // Goes from the end down, because removing an entry shifts those behind it. With copy,
        // reload and print, it removes 2, then 1, and keeps 0. The test before the decrement stops
        // the unsigned index at 0 without another pass.
        for (UINT32 i = count; i-- > 0;) {
          ComPtr<ICoreWebView2ContextMenuItem> item;
          LPWSTR name = nullptr;
          if (SUCCEEDED(items->GetValueAtIndex(i, item.put())) && SUCCEEDED(item->get_Name(&name))) {
            CoTaskText owned(name);
            if (owned && is_editing_entry(owned.get())) continue;
          }
          // Also reached when the entry or its name cannot be read, so whatever is not known to be
          // an editing entry goes.
          items->RemoveValueAtIndex(i);
        }
        // With nothing left, marking the event handled keeps an empty menu from opening.
        if (SUCCEEDED(items->get_Count(&count)) && count == 0) args->put_Handled(TRUE);
        return S_OK;
      }).get(),
      &token);
}

// Every request to our origin is answered from the embedded assets; nothing reaches the network.
void WebView::serve_assets(std::string security_policy) {
  const std::wstring filter = widen(kAppOrigin) + L"*";
  // Only requests that match a filter raise the event. The star covers any path under the origin,
  // and the context covers pages, scripts, images and the rest.
  view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  const std::wstring policy = L"Content-Security-Policy: " + widen(security_policy);
  // The handler keeps its own copy of the policy line, since it runs long after serve_assets has
  // returned.
  auto handler = ResourceRequested::make([this, policy](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&uri))) return S_OK;
    const Asset* asset = asset_for_url(take_text(uri), kAppOrigin);
    ComPtr<IStream> body;
    std::wstring headers = L"Cache-Control: no-cache";
    if (asset) {
      // SHCreateMemStream copies the bytes and returns a stream with one reference, which adopt
      // takes over.
      body = ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->bytes.data()),
                                                      static_cast<UINT>(asset->bytes.size())));
      // The lines are joined by CRLF with none after the last: type, policy, then caching. Only a
      // found asset gets the first two.
      headers = L"Content-Type: " + widen(mime_type(asset->path)) + L"\r\n" + policy + L"\r\n" + headers;
    }
    ComPtr<ICoreWebView2WebResourceResponse> response;
    // An unknown path gets a 404 with no body instead of no answer, because a request left
    // unanswered would go on to the network.
    environment_->CreateWebResourceResponse(body.get(), asset ? 200 : 404, asset ? L"OK" : L"Not Found",
                                            headers.c_str(), response.put());
    if (response) args->put_Response(response.get());
    return S_OK;
  });
  EventRegistrationToken token{};
  view_->add_WebResourceRequested(handler.get(), &token);
}

// Pages stay on our own origin and open no windows; links leave through the opener command.
void WebView::keep_pages_home() {
  EventRegistrationToken token{};
  view_->add_NavigationStarting(
      NavigationStarting::make([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        // An address that cannot be read cancels the navigation as a foreign one does.
        if (FAILED(args->get_Uri(&uri)) || !is_own_page(take_text(uri))) args->put_Cancel(TRUE);
        return S_OK;
      }).get(),
      &token);
  view_->add_NewWindowRequested(
      NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        // Handled without naming a new window, so the request ends here and no window opens.
        args->put_Handled(TRUE);
        return S_OK;
      }).get(),
      &token);
  // Price alarms may notify, and only our own pages may.
  view_->add_PermissionRequested(
      PermissionRequested::make([](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        COREWEBVIEW2_PERMISSION_KIND kind{};
        LPWSTR uri = nullptr;
        // The chain stops at the first failure, so the address is fetched only for a notification
        // request and then freed by take_text.
        const bool allowed = SUCCEEDED(args->get_PermissionKind(&kind)) &&
                             kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS && SUCCEEDED(args->get_Uri(&uri)) &&
                             is_own_page(take_text(uri));
        // Set in both cases, since the default state would let the browser put its own question to
        // the user.
        args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
        return S_OK;
      }).get(),
      &token);
}

// The shell decides what a lost browser or renderer means; the first navigation's end tells it
// the page is there to be shown.
void WebView::watch_processes() {
  EventRegistrationToken token{};
  view_->add_ProcessFailed(ProcessFailed::make([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                             COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                             if (SUCCEEDED(args->get_ProcessFailedKind(&kind)) && hooks_.on_process_failed) {
                               hooks_.on_process_failed(static_cast<int>(kind));
                             }
                             return S_OK;
                           }).get(),
                           &token);
  view_->add_NavigationCompleted(
      NavigationCompleted::make([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        // Starts as FALSE, so a result that cannot be read counts as a failed load.
        BOOL success = FALSE;
        args->get_IsSuccess(&success);
        // Comes at the end of each navigation, so a host that cares about the first must tell it
        // apart itself, as the self-check does by its current step.
        if (hooks_.on_navigated) hooks_.on_navigated(success != FALSE);
        return S_OK;
      }).get(),
      &token);
}

void WebView::route_messages() {
  EventRegistrationToken token{};
  view_->add_WebMessageReceived(
      MessageReceived::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR source = nullptr;
        LPWSTR text = nullptr;
        // Only text messages whose sender is our own page count: a frame or a page elsewhere
        // may post too, and the view's own address says nothing of who sent this one.
        if (FAILED(args->get_Source(&source)) || !is_own_page(take_text(source)) ||
            FAILED(args->TryGetWebMessageAsString(&text))) {
          return S_OK;
        }
        // TryGetWebMessageAsString fails for a message posted as an object, so pages have to post
        // strings, as the self-check's script does with JSON.stringify.
        hooks_.on_message(take_text(text));
        return S_OK;
      }).get(),
      &token);
}

// Runtimes that pass page notifications to the host get them shown by the tray.
void WebView::take_notifications() {
  auto notifying = view_.query<ICoreWebView2_24>(IID_ICoreWebView2_24);
  if (!notifying) return;
  EventRegistrationToken token{};
  notifying->add_NotificationReceived(
      NotificationReceived::make([this](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) {
        ComPtr<ICoreWebView2Notification> notification;
        LPWSTR title = nullptr, body = nullptr;
        if (FAILED(args->get_Notification(notification.put()))) return S_OK;
        // Stops the browser from showing the notification as well, which would make two.
        args->put_Handled(TRUE);
        notification->get_Title(&title);
        notification->get_Body(&body);
        hooks_.on_notification(take_text(title), take_text(body));
        // Since the host took over the display, it also has to say that the notification was
        // shown, so that the page gets its show event.
        notification->ReportShown();
        return S_OK;
      }).get(),
      &token);
}

void WebView::navigate(std::string_view page) {
  // A page name such as index.html is appended to the origin, and a full address of our own is
  // kept. Any other address gets the prefix too and so cannot lead off our origin.
  const std::string url = is_own_page(page) ? std::string(page) : std::string(kAppOrigin) + std::string(page);
  if (view_) view_->Navigate(widen(url).c_str());
}

std::string WebView::source() const {
  LPWSTR uri = nullptr;
  // Empty when there is no view or its address cannot be read.
  return view_ && SUCCEEDED(view_->get_Source(&uri)) ? take_text(uri) : std::string();
}

void WebView::execute(std::string_view script) {
  if (view_) {
    // The script's result is dropped. A script with something to tell posts a message, which comes
    // back through on_message.
    view_->ExecuteScript(widen(script).c_str(), ScriptExecuted::make([](HRESULT, LPCWSTR) { return S_OK; }).get());
  }
}

void WebView::post(std::string_view message) {
  if (view_) view_->PostWebMessageAsString(widen(message).c_str());
}

// The view does not follow its host's size by itself, so the host calls this on each WM_SIZE.
void WebView::fit() {
  RECT bounds{};
  GetClientRect(host_, &bounds);
  controller_->put_Bounds(bounds);
}

// The view cannot see its host move, and without this call popups such as drop-down lists could
// open at the old place.
void WebView::host_moved() { controller_->NotifyParentWindowPositionChanged(); }

void WebView::set_visible(bool visible) { controller_->put_IsVisible(visible ? TRUE : FALSE); }

void WebView::focus() { controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

}  // namespace kitefin::win
