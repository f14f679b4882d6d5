#include "shell/win/web_view.h"

#include <shlwapi.h>

#include <string>

#include "shell/assets.h"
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
using NotificationReceived = Callback<ICoreWebView2NotificationReceivedEventHandler,
                                      IID_ICoreWebView2NotificationReceivedEventHandler, ICoreWebView2*,
                                      ICoreWebView2NotificationReceivedEventArgs*>;

std::string take_text(LPWSTR text) {
  CoTaskText owned(text);
  return owned ? narrow(owned.get()) : std::string();
}

std::string source_of(ICoreWebView2* view) {
  LPWSTR uri = nullptr;
  return SUCCEEDED(view->get_Source(&uri)) ? take_text(uri) : std::string();
}

}  // namespace

bool is_own_page(std::string_view url) { return url.starts_with(kAppOrigin); }

std::optional<WebView2Loader> load_webview2() {
  // Beside the program only, never from the search path.
  HMODULE loader = LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  if (!loader) return std::nullopt;
  const WebView2Loader api{reinterpret_cast<WebView2Loader::CreateEnvironment>(
      reinterpret_cast<void (*)()>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")))};
  if (!api.create_environment) return std::nullopt;
  return api;
}

HRESULT create_environment(const WebView2Loader& loader, const std::filesystem::path& user_data_dir,
                           EnvironmentReady ready) {
  auto completed = EnvironmentCompleted::make([ready](HRESULT result, ICoreWebView2Environment* environment) {
    if (environment) environment->AddRef();
    ready(ComPtr<ICoreWebView2Environment>::adopt(environment), result);
    return S_OK;
  });
  return loader.create_environment(nullptr, user_data_dir.wstring().c_str(), nullptr, completed.get());
}

void WebView::create(ICoreWebView2Environment* environment, HWND host, bool transparent, Hooks hooks, Ready ready) {
  auto shared_environment = ComPtr<ICoreWebView2Environment>::adopt(environment);
  environment->AddRef();
  auto completed = ControllerCompleted::make([=](HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
      ready(nullptr, FAILED(result) ? result : E_FAIL);
      return S_OK;
    }
    controller->AddRef();
    std::unique_ptr<WebView> view(
        new WebView(shared_environment, host, ComPtr<ICoreWebView2Controller>::adopt(controller), hooks));
    view->configure(transparent);
    ready(std::move(view), S_OK);
    return S_OK;
  });
  const HRESULT started = environment->CreateCoreWebView2Controller(host, completed.get());
  if (FAILED(started)) ready(nullptr, started);
}

WebView::WebView(ComPtr<ICoreWebView2Environment> environment, HWND host, ComPtr<ICoreWebView2Controller> controller,
                 Hooks hooks)
    : environment_(std::move(environment)), host_(host), controller_(std::move(controller)), hooks_(std::move(hooks)) {
  controller_->get_CoreWebView2(view_.put());
}

WebView::~WebView() {
  if (controller_) controller_->Close();
}

void WebView::configure(bool transparent) {
  ComPtr<ICoreWebView2Settings> settings;
  if (view_ && SUCCEEDED(view_->get_Settings(settings.put()))) {
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    // The title bar's `app-region: drag` moves the window, as in other Chromium shells.
    if (auto nine = settings.query<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9)) {
      nine->put_IsNonClientRegionSupportEnabled(TRUE);
    }
  }
  if (transparent) {
    if (auto two = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
      two->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
  }
  if (!view_) return;
  view_->AddScriptToExecuteOnDocumentCreated(widen(kBridgeScript).c_str(), nullptr);
  serve_assets();
  keep_pages_home();
  route_messages();
  take_notifications();
  fit();
}

// Every request to our origin is answered from the embedded assets; nothing reaches the network.
void WebView::serve_assets() {
  const std::wstring filter = widen(kAppOrigin) + L"*";
  view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  auto handler = ResourceRequested::make([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&uri))) return S_OK;
    const Asset* asset = asset_for_url(take_text(uri), kAppOrigin);
    ComPtr<IStream> body;
    std::wstring headers = L"Cache-Control: no-cache";
    if (asset) {
      body = ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->bytes.data()),
                                                      static_cast<UINT>(asset->bytes.size())));
      headers = L"Content-Type: " + widen(mime_type(asset->path)) + L"\r\n" + headers;
    }
    ComPtr<ICoreWebView2WebResourceResponse> response;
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
        if (FAILED(args->get_Uri(&uri)) || !is_own_page(take_text(uri))) args->put_Cancel(TRUE);
        return S_OK;
      }).get(),
      &token);
  view_->add_NewWindowRequested(
      NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);
        return S_OK;
      }).get(),
      &token);
  // Price alarms may notify, and only our own pages may.
  view_->add_PermissionRequested(
      PermissionRequested::make([](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        COREWEBVIEW2_PERMISSION_KIND kind{};
        LPWSTR uri = nullptr;
        const bool allowed = SUCCEEDED(args->get_PermissionKind(&kind)) &&
                             kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS && SUCCEEDED(args->get_Uri(&uri)) &&
                             is_own_page(take_text(uri));
        args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
        return S_OK;
      }).get(),
      &token);
  // A crashed page comes back instead of leaving an empty window.
  view_->add_ProcessFailed(ProcessFailed::make([](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
                             COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                             if (SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                                 kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                               sender->Reload();
                             }
                             return S_OK;
                           }).get(),
                           &token);
}

void WebView::route_messages() {
  EventRegistrationToken token{};
  view_->add_WebMessageReceived(
      MessageReceived::make([this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR text = nullptr;
        // Only text messages from our own page count; the page may have been sent elsewhere.
        if (!is_own_page(source_of(sender)) || FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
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
        args->put_Handled(TRUE);
        notification->get_Title(&title);
        notification->get_Body(&body);
        hooks_.on_notification(take_text(title), take_text(body));
        notification->ReportShown();
        return S_OK;
      }).get(),
      &token);
}

void WebView::navigate(std::string_view page) {
  if (view_) view_->Navigate(widen(std::string(kAppOrigin) + std::string(page)).c_str());
}

void WebView::post(std::string_view message) {
  if (view_) view_->PostWebMessageAsString(widen(message).c_str());
}

void WebView::fit() {
  RECT bounds{};
  GetClientRect(host_, &bounds);
  controller_->put_Bounds(bounds);
}

void WebView::host_moved() { controller_->NotifyParentWindowPositionChanged(); }

void WebView::set_visible(bool visible) { controller_->put_IsVisible(visible ? TRUE : FALSE); }

void WebView::focus() { controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

}  // namespace kitefin::win
