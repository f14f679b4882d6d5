// The controller, the web view with its settings, navigation and events, and the control
// commands that reach a view.

#include <algorithm>
#include <cstdio>

#include "standin.h"

namespace kitefin::standin {

namespace {

// --- event args ---------------------------------------------------------------------------------

template <class T>
HRESULT give(T value, T* out) {
  // The getters below check their out pointer here, so a null one gives E_POINTER and nothing is
  // written. T is deduced from both arguments, so they must agree in type unless the caller names
  // it.
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// Made for one raise by navigation_starting, which keeps its own reference and reads cancelled()
// as soon as the handlers return. The host must therefore put Cancel before its handler returns; a
// later put changes nothing.
class NavigationStartingArgs final
    : public ComObject<ICoreWebView2NavigationStartingEventArgs, IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  // The id is the one begin_navigation drew, and NavigationCompletedArgs carries it too, so the
  // host can pair the two events of one navigation.
  NavigationStartingArgs(std::wstring uri, UINT64 id) : uri_(std::move(uri)), id_(id) {}
  bool cancelled() const { return cancel_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give<BOOL>(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return give<BOOL>(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
    return hand_out(headers_.get(), headers);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return give(cancel_, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    // Stored as given; when several handlers put a value, the last one decides.
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id_, id); }

 private:
  std::wstring uri_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
  // Built from an empty list, since no header is simulated for the navigation itself. The Accept
  // header appears only on the request that fetch makes.
  ComPtr<ICoreWebView2HttpRequestHeaders> headers_ = make_request_headers({});
};

class NavigationCompletedArgs final
    : public ComObject<ICoreWebView2NavigationCompletedEventArgs, IID_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : success_(success), status_(status), id_(id) {}

  // BOOL is named because success_ is a bool: deducing T from a bool and from a BOOL* would
  // conflict and not compile.
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override { return give<BOOL>(success_, success); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    return give(status_, status);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id_, id); }

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

// Raised by load for failed navigations as well, with IsErrorPage TRUE; a 404 from the host gives
// an error page here, a 200 does not.
class ContentLoadingArgs final
    : public ComObject<ICoreWebView2ContentLoadingEventArgs, IID_ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(bool error_page, UINT64 id) : error_page_(error_page), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) override { return give<BOOL>(error_page_, error_page); }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id_, id); }

 private:
  bool error_page_;
  UINT64 id_;
};

class SourceChangedArgs final
    : public ComObject<ICoreWebView2SourceChangedEventArgs, IID_ICoreWebView2SourceChangedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override { return give<BOOL>(TRUE, value); }
};

// Carries the request to the host and its response back to fetch. The response starts as null and
// is read right after the raise, so a handler that puts none leaves the request unanswered.
class ResourceRequestedArgs final
    : public ComObject<ICoreWebView2WebResourceRequestedEventArgs, IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceRequestedArgs(ComPtr<ICoreWebView2WebResourceRequest> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request_(std::move(request)), context_(context) {}
  ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return hand_out(request_.get(), request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    return hand_out(response_.get(), response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Takes a reference of its own, so the host may release the response after putting it. A
    // second put replaces the first, and putting null withdraws the answer.
    response_ = retain(response);
    return S_OK;
  }
  // No deferral is offered because fetch reads the response as soon as the handlers return; an
  // answer has to be put inside the handler.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    return give(context_, context);
  }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// The JSON text of a string.
std::wstring json_string(std::wstring_view text) {
  // Quotes, backslashes and control characters are escaped, everything else is copied, surrogate
  // halves included. For example a tab between a and b gives "a\tb" with the tab spelled as two
  // characters.
  std::wstring json = L"\"";
  for (wchar_t c : text) {
    switch (c) {
      case L'"': json += L"\\\""; break;
      case L'\\': json += L"\\\\"; break;
      case L'\n': json += L"\\n"; break;
      case L'\r': json += L"\\r"; break;
      case L'\t': json += L"\\t"; break;
      default:
        if (c < 0x20) {
          wchar_t escaped[8];
          std::swprintf(escaped, 8, L"\\u%04x", static_cast<unsigned>(c));
          json += escaped;
        } else {
          json += c;
        }
    }
  }
  return json + L"\"";
}

// The message is held as plain text and is thus always a string message: TryGetWebMessageAsString
// hands out the text as it is, and WebMessageAsJson the same text quoted by json_string.
class MessageArgs final
    : public ComObject<ICoreWebView2WebMessageReceivedEventArgs, IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return hand_out_text(source_, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override { return hand_out_text(json_string(text_), json); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override { return hand_out_text(text_, text); }

 private:
  std::wstring source_;
  std::wstring text_;
};

// Answers only to the first version of the args interface, so a host asking for a later one gets
// E_NOINTERFACE from QueryInterface and has to manage with the kind alone.
class ProcessFailedArgs final
    : public ComObject<ICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    return give(kind_, kind);
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// --- settings -----------------------------------------------------------------------------------

#define STANDIN_FLAG(Name, field)                                                                    \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { return read(field, value); }          \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override { return write(#Name, field, value); }

// Stores what the host puts and journals it; the web view does not consult these values, so
// switching a flag off does not change which events it raises. The nine ids can share one pointer
// because each Settings interface extends the one before it. Holding the shared ViewState rather
// than the web view lets a Settings object the host kept answer kGone after Close without a
// reference cycle.
class Settings final
    : public ComObject<ICoreWebView2Settings9, IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                       IID_ICoreWebView2Settings3, IID_ICoreWebView2Settings4, IID_ICoreWebView2Settings5,
                       IID_ICoreWebView2Settings6, IID_ICoreWebView2Settings7, IID_ICoreWebView2Settings8,
                       IID_ICoreWebView2Settings9> {
 public:
  explicit Settings(std::shared_ptr<ViewState> view) : view_(std::move(view)) {}

  // The runtime's defaults.
  STANDIN_FLAG(IsScriptEnabled, script_)
  STANDIN_FLAG(IsWebMessageEnabled, web_message_)
  STANDIN_FLAG(AreDefaultScriptDialogsEnabled, script_dialogs_)
  STANDIN_FLAG(IsStatusBarEnabled, status_bar_)
  STANDIN_FLAG(AreDevToolsEnabled, dev_tools_)
  STANDIN_FLAG(AreDefaultContextMenusEnabled, context_menus_)
  STANDIN_FLAG(AreHostObjectsAllowed, host_objects_)
  STANDIN_FLAG(IsZoomControlEnabled, zoom_control_)
  STANDIN_FLAG(IsBuiltInErrorPageEnabled, error_page_)
  STANDIN_FLAG(AreBrowserAcceleratorKeysEnabled, accelerator_keys_)
  STANDIN_FLAG(IsPasswordAutosaveEnabled, password_autosave_)
  STANDIN_FLAG(IsGeneralAutofillEnabled, general_autofill_)
  STANDIN_FLAG(IsPinchZoomEnabled, pinch_zoom_)
  STANDIN_FLAG(IsSwipeNavigationEnabled, swipe_navigation_)
  STANDIN_FLAG(IsReputationCheckingRequired, reputation_checking_)
  STANDIN_FLAG(IsNonClientRegionSupportEnabled, non_client_region_)

  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
    if (!view_->alive()) return kGone;
    return hand_out_text(user_agent_, value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    if (!view_->alive()) return kGone;
    // A null text is refused before anything is stored or journalled, so the former user agent
    // stays.
    if (!value) return E_INVALIDARG;
    user_agent_ = value;
    journal({"settings", view_->title(), "UserAgent=" + narrow(user_agent_)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) override {
    if (!view_->alive()) return kGone;
    return give(pdf_toolbar_, value);
  }
  HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) override {
    if (!view_->alive()) return kGone;
    pdf_toolbar_ = value;
    journal({"settings", view_->title(), "HiddenPdfToolbarItems=" + std::to_string(static_cast<int>(value))});
    return S_OK;
  }

 private:
  // Liveness is checked before the out pointer, so a gone view answers kGone even when value is
  // null.
  HRESULT read(BOOL field, BOOL* value) const {
    if (!view_->alive()) return kGone;
    return give(field, value);
  }
  HRESULT write(const char* name, BOOL& field, BOOL value) {
    if (!view_->alive()) return kGone;
    // Any nonzero BOOL is stored as TRUE, so a put of 5 reads back as 1 and is journalled as =1.
    // `field` refers to the member that STANDIN_FLAG passed in, and `name` is the property name
    // the macro turned into text.
    field = value ? TRUE : FALSE;
    journal({"settings", view_->title(), std::string(name) + (field ? "=1" : "=0")});
    return S_OK;
  }

  std::shared_ptr<ViewState> view_;
  BOOL script_ = TRUE, web_message_ = TRUE, script_dialogs_ = TRUE, status_bar_ = TRUE, dev_tools_ = TRUE,
       context_menus_ = TRUE, host_objects_ = TRUE, zoom_control_ = TRUE, error_page_ = TRUE,
       accelerator_keys_ = TRUE, password_autosave_ = FALSE, general_autofill_ = TRUE, pinch_zoom_ = TRUE,
       swipe_navigation_ = TRUE, reputation_checking_ = TRUE, non_client_region_ = FALSE;
  std::wstring user_agent_ = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) kitefin-standin";
  COREWEBVIEW2_PDF_TOOLBAR_ITEMS pdf_toolbar_ = COREWEBVIEW2_PDF_TOOLBAR_ITEMS_NONE;
};

#undef STANDIN_FLAG

// --- the web view -------------------------------------------------------------------------------

// `*` in a filter matches any run of characters, including none.
bool matches(std::wstring_view pattern, std::wstring_view text) {
  // An empty pattern matches only an empty rest, which makes the match cover the whole text and
  // not just a prefix.
  if (pattern.empty()) return text.empty();
  if (pattern.front() == L'*') {
    // Tries every length for the `*`, from nothing to all that is left, hence `<=`. With pattern
    // a*c and text abc, a matches a, then *c against bc fails with skip 0 and succeeds with skip
    // 1.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  // Other characters stand for themselves, `?` included, and case counts.
  return !text.empty() && pattern.front() == text.front() && matches(pattern.substr(1), text.substr(1));
}

// Joins the headers in iterator order as `name: value` with `|` between them, for example
// `Content-Type: text/html|Cache-Control: no-store`. A response whose headers cannot be had gives
// an empty text, so the journal line keeps its field.
std::string header_text(ICoreWebView2WebResourceResponse* response) {
  std::string text;
  ComPtr<ICoreWebView2HttpResponseHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (FAILED(response->get_Headers(headers.put())) || !headers || FAILED(headers->GetIterator(iterator.put())) ||
      !iterator) {
    return text;
  }
  BOOL has = FALSE;
  // The iterator is asked again in each round, so the value MoveNext reports is not needed.
  while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
    LPWSTR name = nullptr, value = nullptr;
    if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) {
      // The separator goes before every header but the first, so there is none at the end.
      if (!text.empty()) text += '|';
      text += narrow(name ? name : L"") + ": " + narrow(value ? value : L"");
    }
    // The caller owns both strings. They are freed outside the success branch, which is harmless
    // after a failure because they started as null and CoTaskMemFree ignores null.
    CoTaskMemFree(name);
    CoTaskMemFree(value);
    BOOL next = FALSE;
    // Without this exit, an iterator that fails to advance would present the same header forever.
    if (FAILED(iterator->MoveNext(&next))) break;
  }
  return text;
}

// The body's bytes from where the stream stands to its end.
std::size_t body_length(ICoreWebView2WebResourceResponse* response) {
  ComPtr<IStream> body;
  // A response without a content stream counts as an empty body.
  if (FAILED(response->get_Content(body.put())) || !body) return 0;
  std::size_t total = 0;
  char buffer[65536];
  // A short read does not end the loop, only a failure or a read of 0 bytes does: a body of 70000
  // bytes may come as 65536, then 4464, then 0. The stream is left at its end.
  ULONG n = 0;
  while (SUCCEEDED(body->Read(buffer, sizeof buffer, &n)) && n > 0) total += n;
  return total;
}

class WebView;
// Every web view that exists, oldest first, as plain pointers: the constructor adds and the
// destructor removes, so the list never keeps a view alive. It is never destroyed, because a view
// released late in the process still has to erase itself from it.
std::vector<WebView*>& web_views() {
  static std::vector<WebView*>* const all = new std::vector<WebView*>;
  return *all;
}

// Ids are shared by all views and start at 1, which leaves 0 free to mean that no navigation is
// under way.
UINT64 next_navigation_id() {
  static UINT64 last = 0;
  return ++last;
}

// Navigation runs as a chain of posted steps: begin_navigation, navigation_starting, load and
// finish. Each step first asks current() whether its id is still the one in navigation_. Work that
// is posted holds a reference to the view, so the host may release it meanwhile; what stops the
// work then is alive(), which the controller's Close or the end of the environment turns false.
class WebView final : public ComObject<ICoreWebView2, IID_ICoreWebView2> {
  // A navigation whose document has loaded; what its NavigationCompleted will tell.
  struct Loaded {
    std::wstring uri;
    UINT64 id = 0;
    bool success = false;
  };

 public:
  // settings_ is made from the member view_, not from the moved-from parameter, and relies on
  // view_ being declared first. The pointer registered below is the one newest_live_view and
  // end_browser_process search.
  explicit WebView(std::shared_ptr<ViewState> view) : view_(std::move(view)), settings_(make<Settings>(view_)) {
    web_views().push_back(this);
  }
  ~WebView() override { std::erase(web_views(), this); }

  bool alive() const { return view_->alive(); }
  std::string title() const { return view_->title(); }

  void receive_message(const std::wstring& source, const std::wstring& text) {
    // Checked again because the command only posted this call, and the view may have been closed
    // before it ran.
    if (!alive()) return;
    auto args = make<MessageArgs>(source, text);
    message_received_.raise(self(), args.get());
  }

  void request_resource(const std::wstring& uri) {
    // Uses the SCRIPT context, so a filter added for DOCUMENT alone does not match. The status is
    // dropped: the journal line is the result, and no navigation is touched.
    if (alive()) fetch(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT);
  }

  // A navigation overtaken meanwhile completes as cancelled, as it would have without the hold.
  void release_held() {
    // The list is emptied before the first finish, since a NavigationCompleted handler may
    // navigate again; whatever is held from then on waits for the next release.
    for (const Loaded& loaded : std::exchange(held_, {})) finish(loaded);
  }

  // Does not check alive(), because end_browser_process calls it after the environments have ended
  // and the host must still hear of it. Callers that need a live view check for themselves.
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    journal({"process-failed", title(), std::to_string(static_cast<int>(kind))});
    auto args = make<ProcessFailedArgs>(kind);
    process_failed_.raise(self(), args.get());
  }

  // A handler may hold the host's object, which in turn holds this view; dropping the handlers
  // breaks that cycle. An event added to this class needs its line here too, or a closed view
  // could be kept alive by it.
  void forget_handlers() {
    navigation_starting_.clear();
    content_loading_.clear();
    source_changed_.clear();
    history_changed_.clear();
    navigation_completed_.clear();
    frame_navigation_starting_.clear();
    frame_navigation_completed_.clear();
    script_dialog_opening_.clear();
    permission_requested_.clear();
    process_failed_.clear();
    message_received_.clear();
    new_window_requested_.clear();
    document_title_changed_.clear();
    full_screen_changed_.clear();
    resource_requested_.clear();
    window_close_requested_.clear();
  }

  // --- ICoreWebView2 ---
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!alive()) return kGone;
    // The interface is named because a Settings pointer and an ICoreWebView2Settings out-parameter
    // would deduce different types.
    return hand_out<ICoreWebView2Settings>(settings_.get(), settings);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (!alive()) return kGone;
    return hand_out_text(source_, uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!alive()) return kGone;
    // The only check on the address is for a colon: `about:blank` passes, while `index.html` gives
    // E_INVALIDARG without a journal line.
    if (!uri || !std::wcschr(uri, L':')) return E_INVALIDARG;
    journal({"navigate", title(), narrow(uri)});
    // Only posts the first step, so Navigate returns S_OK before any event is raised; a failure
    // shows up later in NavigationCompleted.
    begin_navigation(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  // Handlers can be added for all of these, but only the events of the main navigation and
  // ProcessFailed are raised; those for frames, script dialogs and permissions are just kept until
  // removed or forgotten.
  STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting_)
  STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_)
  STANDIN_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, source_changed_)
  STANDIN_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler, history_changed_)
  STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigation_completed_)
  STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation_starting_)
  STANDIN_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, frame_navigation_completed_)
  STANDIN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler, script_dialog_opening_)
  STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permission_requested_)
  STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (!alive()) return kGone;
    if (!script) return E_INVALIDARG;
    // Converted to UTF-8 before counting, so the length is in bytes: a script of one é counts as
    // 2. The text itself is not kept or run.
    journal({"script", title(), std::to_string(narrow(script).size())});
    const std::wstring id = std::to_wstring(++scripts_added_);
    // The id is counted per view, "1" for the first script. It is copied into the work, so the
    // pointer given to Invoke stays valid during the call.
    if (handler) post([handler = retain(handler), id] { handler->Invoke(S_OK, id.c_str()); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return alive() ? S_OK : kGone;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (!alive()) return kGone;
    if (!script) return E_INVALIDARG;
    journal({"execute", title(), narrow(script)});
    // Nothing is evaluated; the answer is the JSON text null, which is also what a script without
    // a result gives. A null handler is allowed and only skips the completion.
    if (handler) post([handler = retain(handler)] { handler->Invoke(S_OK, L"null"); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (!alive()) return kGone;
    journal({"reload", title()});
    // source_ changes only when a document loads, so reloading during a navigation goes back to
    // the last loaded address and overtakes the one under way. Before any load it is about:blank.
    begin_navigation(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override { return post_message("post-json", json); }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override { return post_message("post", text); }
  STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, message_received_)
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR,
                                                       ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                             ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_requested_)
  STANDIN_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler, document_title_changed_)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  STANDIN_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler,
                full_screen_changed_)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, resource_requested_)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (!alive()) return kGone;
    if (!uri) return E_INVALIDARG;
    // Duplicates are kept: a filter added twice has to be removed twice before it stops matching.
    filters_.emplace_back(uri, context);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (!alive()) return kGone;
    if (!uri) return E_INVALIDARG;
    // Looks for the same pattern text with the same context, not for filters that would match the
    // same addresses. Removing a DOCUMENT filter therefore does not find one added for ALL.
    const auto found = std::find(filters_.begin(), filters_.end(), std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(uri, context));
    if (found == filters_.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    filters_.erase(found);
    return S_OK;
  }
  STANDIN_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler, window_close_requested_)

 private:
  ICoreWebView2* self() { return this; }

  // Shared by both PostWebMessage methods; `kind` becomes the first field of the journal line. No
  // page receives the text, so the journal is the only effect.
  HRESULT post_message(const char* kind, LPCWSTR text) {
    if (!alive()) return kGone;
    if (!text) return E_INVALIDARG;
    journal({kind, title(), narrow(text)});
    return S_OK;
  }

  bool filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
    // One matching filter is enough, and a filter for ALL contexts matches any request whose
    // address fits.
    return std::any_of(filters_.begin(), filters_.end(), [&](const auto& filter) {
      return (filter.second == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.second == context) &&
             matches(filter.first, uri);
    });
  }

  // The host's answer to a request, journalled; its status, or nothing when it did not answer.
  std::optional<int> fetch(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    // Without a matching filter the handlers are not called at all, even if some were added.
    if (!filtered(uri, context)) {
      journal({"unanswered", title(), narrow(uri)});
      return std::nullopt;
    }
    auto args = make<ResourceRequestedArgs>(make_request(uri, L"GET", {{L"Accept", L"*/*"}}), context);
    resource_requested_.raise(self(), args.get());
    // A plain pointer is enough here, as args holds the reference until the function returns.
    ICoreWebView2WebResourceResponse* response = args->response();
    int status = 0;
    if (!response || FAILED(response->get_StatusCode(&status))) {
      journal({"unanswered", title(), narrow(uri)});
      return std::nullopt;
    }
    // The fields are evaluated in the order written. Measuring the body reads the host's stream to
    // its end, so it can be done only once per response.
    journal({"resource", title(), narrow(uri), std::to_string(status), header_text(response),
             std::to_string(body_length(response))});
    return status;
  }

  // Each step is a message of its own, like the runtime's events; a newer navigation cancels
  // the steps of an older one.
  void begin_navigation(std::wstring uri) {
    const UINT64 id = next_navigation_id();
    // Set at once rather than in the posted step, so steps already queued for an older navigation
    // see that they are overtaken. After Navigate to A (id 1) and then B (id 2) with no message
    // run between, A's first step finds 2 and completes as cancelled, without a
    // NavigationStarting; B goes on.
    navigation_ = id;
    post([self = retain(this), uri = std::move(uri), id] { self->navigation_starting(uri, id); });
  }

  // The gate in front of every step. A view that is gone drops the step silently, with no
  // `completed` line. An overtaken navigation is reported as cancelled here, and since the caller
  // then stops without posting another step, that happens once per navigation.
  bool current(const std::wstring& uri, UINT64 id) {
    if (!alive()) return false;
    if (navigation_ == id) return true;
    complete(uri, id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    return false;
  }

  void navigation_starting(const std::wstring& uri, UINT64 id) {
    if (!current(uri, id)) return;
    auto args = make<NavigationStartingArgs>(uri, id);
    // The handlers run inside this call, so the host's decision is known on the next line.
    navigation_starting_.raise(self(), args.get());
    if (args->cancelled()) {
      journal({"cancelled", title(), narrow(uri)});
      navigation_ = 0;
      complete(uri, id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
      return;
    }
    // Posted instead of called, so the host's message loop runs between the two events and may
    // start a newer navigation or close the view in between.
    post([self = retain(this), uri, id] { self->load(uri, id); });
  }

  void load(const std::wstring& uri, UINT64 id) {
    if (!current(uri, id)) return;
    bool success = true;
    // The comparison is exact, so only this very text loads without a request; about:blank with a
    // fragment would be fetched like any other address.
    if (uri != L"about:blank") {
      const auto status = fetch(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
      // An unanswered request has no status and fails. Of the answered ones 200 and 204 succeed,
      // while 199, 304 and 404 fail.
      success = status && *status >= 200 && *status < 300;
    }
    // Set before the events, so a handler that reads Source already sees the new address. This
    // also happens for a failed load, whose address Reload then tries again.
    source_ = uri;
    source_changed_.raise(self(), make<SourceChangedArgs>().get());
    content_loading_.raise(self(), make<ContentLoadingArgs>(!success, id).get());
    // HistoryChanged has no args object of its own; its handler takes a plain IUnknown, given as
    // null.
    history_changed_.raise(self(), static_cast<IUnknown*>(nullptr));
    if (navigations_held()) {
      journal({"held", title(), narrow(uri)});
      // navigation_ keeps this id while the navigation is held, so a newer Navigate still
      // overtakes it. The outcome is stored now and reported by finish once release_held runs.
      held_.push_back(Loaded{uri, id, success});
      return;
    }
    post([self = retain(this), loaded = Loaded{uri, id, success}] { self->finish(loaded); });
  }

  void finish(const Loaded& loaded) {
    // Held navigations pass through here as well, perhaps long after loading, so an overtaken one
    // is noticed only at its release.
    if (!current(loaded.uri, loaded.id)) return;
    // Cleared before the handlers run: a NavigationCompleted handler may call Navigate, and
    // clearing afterwards would wipe out the id of that new navigation.
    navigation_ = 0;
    // Every failed load reports CONNECTION_ABORTED, whether the request went unanswered or the
    // host answered with, say, a 404. Cancelled navigations do not come this way with a result;
    // they get OPERATION_CANCELED.
    complete(loaded.uri, loaded.id, loaded.success,
             loaded.success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
  }

  void complete(const std::wstring& uri, UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    // The journal line comes before the event, so whatever the host does in its handler is
    // journalled after it.
    journal({"completed", title(), narrow(uri), success ? "1" : "0"});
    auto args = make<NavigationCompletedArgs>(success, status, id);
    navigation_completed_.raise(self(), args.get());
  }

  std::shared_ptr<ViewState> view_;
  ComPtr<Settings> settings_;
  std::wstring source_ = L"about:blank";
  UINT64 navigation_ = 0;  // the navigation under way, 0 for none
  std::vector<Loaded> held_;  // loaded, waiting for a release to complete
  int scripts_added_ = 0;
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
  EventHandlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  EventHandlers<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  EventHandlers<ICoreWebView2SourceChangedEventHandler> source_changed_;
  EventHandlers<ICoreWebView2HistoryChangedEventHandler> history_changed_;
  EventHandlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  EventHandlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
  EventHandlers<ICoreWebView2NavigationCompletedEventHandler> frame_navigation_completed_;
  EventHandlers<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog_opening_;
  EventHandlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  EventHandlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  EventHandlers<ICoreWebView2WebMessageReceivedEventHandler> message_received_;
  EventHandlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  EventHandlers<ICoreWebView2DocumentTitleChangedEventHandler> document_title_changed_;
  EventHandlers<ICoreWebView2ContainsFullScreenElementChangedEventHandler> full_screen_changed_;
  EventHandlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested_;
  EventHandlers<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested_;
};

// --- the controller -----------------------------------------------------------------------------

class Controller final
    : public ComObject<ICoreWebView2Controller2, IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2> {
 public:
  // Builds the ViewState and hands the same one to the web view, so one Close or one change of
  // parent reaches both. view_ has to be declared before web_view_ for this.
  Controller(ComPtr<Environment> environment, HWND parent)
      : view_(std::make_shared<ViewState>(ViewState{std::move(environment), parent})), web_view_(make<WebView>(view_)) {
    // The view starts out filling the parent's client area. This is not journalled; only bounds
    // the host puts are.
    GetClientRect(parent, &bounds_);
  }

  bool alive() const { return view_->alive(); }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override { return read(visible_, visible); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (!alive()) return kGone;
    visible_ = visible ? TRUE : FALSE;
    journal({"visible", view_->title(), visible_ ? "1" : "0"});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override { return read(bounds_, bounds); }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (!alive()) return kGone;
    bounds_ = bounds;
    char text[64];
    // Four 32-bit numbers take at most 11 characters each, which with three commas and the
    // terminator makes 48, within the 64 available.
    std::snprintf(text, sizeof text, "%ld,%ld,%ld,%ld", bounds.left, bounds.top, bounds.right, bounds.bottom);
    journal({"bounds", view_->title(), text});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override { return read(zoom_, zoom); }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    if (!alive()) return kGone;
    // Zero and negative factors are refused and the former one stays. An accepted factor is stored
    // without a journal line.
    if (zoom <= 0) return E_INVALIDARG;
    zoom_ = zoom;
    return S_OK;
  }
  STANDIN_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler, zoom_changed_)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override {
    // The zoom goes first because it is the part that can be refused: with a zoom of 0 the call
    // fails and the bounds stay as they were.
    const HRESULT zoomed = put_ZoomFactor(zoom);
    return FAILED(zoomed) ? zoomed : put_Bounds(bounds);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (!alive()) return kGone;
    journal({"focus", view_->title(), std::to_string(static_cast<int>(reason))});
    return S_OK;
  }
  STANDIN_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler, move_focus_requested_)
  STANDIN_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler, got_focus_)
  STANDIN_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler, lost_focus_)
  STANDIN_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler, accelerator_key_pressed_)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override { return read(view_->host, parent); }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    if (!alive()) return kGone;
    if (!IsWindow(parent)) return E_INVALIDARG;
    // The host window lives in the shared ViewState, so from here on journal lines and control
    // commands go by the new window's title.
    view_->host = parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return alive() ? S_OK : kGone; }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Closing again succeeds quietly and is not journalled, even if the first Close came after the
    // browser process had ended.
    if (view_->closed) return S_OK;
    journal({"close", view_->title()});
    // Read before closed is set, since alive() is false from then on. A first Close after the
    // browser process ended is journalled, forgets the handlers and returns kGone.
    const bool was_alive = alive();
    // Set before the handlers are released, because releasing them can run the host's code; a call
    // it makes into this view then already gets kGone.
    view_->closed = true;
    forget_handlers();
    return was_alive ? S_OK : kGone;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
    if (!alive()) {
      // The out-parameter is cleared so that a host which overlooks the result does not go on with
      // an uninitialised pointer.
      if (web_view) *web_view = nullptr;
      return kGone;
    }
    return hand_out<ICoreWebView2>(web_view_.get(), web_view);
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    return read(background_, color);
  }
  // Like the runtime, only opaque or fully transparent colours.
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    if (!alive()) return kGone;
    // An alpha of 128, for instance, gives E_INVALIDARG, and the former colour stays without a
    // journal line.
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    background_ = color;
    journal({"background", view_->title(),
             std::to_string(color.A) + "," + std::to_string(color.R) + "," + std::to_string(color.G) + "," +
                 std::to_string(color.B)});
    return S_OK;
  }

 private:
  template <class T>
  HRESULT read(const T& field, T* out) const {
    // As in Settings, a gone view answers before the out pointer is looked at, and the caller's
    // variable is left alone.
    if (!alive()) return kGone;
    return give(field, out);
  }

  void forget_handlers() {
    zoom_changed_.clear();
    move_focus_requested_.clear();
    got_focus_.clear();
    lost_focus_.clear();
    accelerator_key_pressed_.clear();
    // The web view's handlers go as well, since the host may keep its reference to the web view
    // after closing the controller.
    web_view_->forget_handlers();
  }

  std::shared_ptr<ViewState> view_;
  ComPtr<WebView> web_view_;
  RECT bounds_{};
  BOOL visible_ = TRUE;
  double zoom_ = 1.0;
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  EventHandlers<ICoreWebView2ZoomFactorChangedEventHandler> zoom_changed_;
  EventHandlers<ICoreWebView2MoveFocusRequestedEventHandler> move_focus_requested_;
  EventHandlers<ICoreWebView2FocusChangedEventHandler> got_focus_;
  EventHandlers<ICoreWebView2FocusChangedEventHandler> lost_focus_;
  EventHandlers<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed_;
};

// Searches from the back, so of two live views under the same title the later one wins, and closed
// ones are passed over. Titles are read from the windows at this moment. The result holds a
// reference, or is empty when nothing fits.
ComPtr<WebView> newest_live_view(std::string_view title) {
  const auto& views = web_views();
  const auto found = std::find_if(views.rbegin(), views.rend(),
                                  [title](WebView* view) { return view->alive() && view->title() == title; });
  return found == views.rend() ? ComPtr<WebView>() : retain(*found);
}

}  // namespace

ComPtr<ICoreWebView2Controller> make_controller(ComPtr<Environment> environment, HWND parent) {
  auto made = make<Controller>(std::move(environment), parent);
  // Naming the interface turns the Controller pointer into the type the caller wants. The new
  // reference is the caller's; the one in `made` ends with this function, which leaves a count of
  // 1.
  return retain<ICoreWebView2Controller>(made.get());
}

bool deliver_message(std::string_view title, std::wstring source, std::wstring text) {
  auto view = newest_live_view(title);
  // The view is picked now and captured, so a title that changes before the work runs does not
  // redirect the message. True means that a view was found, not that a handler received anything.
  if (view) post([view, source = std::move(source), text = std::move(text)] { view->receive_message(source, text); });
  return static_cast<bool>(view);
}

bool request_resource(std::string_view title, std::wstring uri) {
  auto view = newest_live_view(title);
  if (view) post([view, uri = std::move(uri)] { view->request_resource(uri); });
  return static_cast<bool>(view);
}

bool fail_render_process(std::string_view title) {
  auto view = newest_live_view(title);
  if (view) {
    post([view] {
      // Only the event is simulated: the view stays alive afterwards and goes on answering calls.
      if (view->alive()) view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    });
  }
  return static_cast<bool>(view);
}

bool release_navigations(std::string_view title) {
  auto view = newest_live_view(title);
  // Also true when the view holds nothing, in which case the posted work does nothing.
  if (view) post([view] { view->release_held(); });
  return static_cast<bool>(view);
}

bool end_browser_process() {
  // The views have to be gathered before the environments end, because alive() asks the
  // environment and would be false for all of them afterwards. The references keep them in
  // existence until the posted work has told them.
  std::vector<ComPtr<WebView>> told;
  for (WebView* view : web_views()) {
    if (view->alive()) told.push_back(retain(view));
  }
  bool any = false;
  for (Environment* environment : environments()) {
    if (!environment->alive()) continue;
    // From here on calls on this environment's views fail with kGone, although their hosts hear of
    // it only when the posted work runs.
    environment->end();
    any = true;
  }
  post([told = std::move(told)] {
    for (const auto& view : told) {
      view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
      // After the event, not before, or nobody would hear it. The host can still call Close later,
      // which then answers kGone.
      view->forget_handlers();
    }
  });
  return any;
}

}  // namespace kitefin::standin
