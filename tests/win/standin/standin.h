#pragma once
// The stand-in WebView2 runtime's pieces (see loader.cpp for what it does and the contract with
// the tests). Everything runs on the host's UI thread: objects are touched only from the host's
// calls and from work the stand-in posted to its own message-only window there.

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/win/win_support.h"

namespace kitefin::standin {

using win::ComPtr;

// What a call on an object of a runtime that has gone away answers.
inline const HRESULT kGone = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// IUnknown for one interface chain: the object answers to IUnknown and to each id in `kIids`
// (the interface and the ones it extends) with the same pointer.
template <class Interface, const IID&... kIids>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || (IsEqualIID(iid, kIids) || ...)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// Another reference to an object the caller holds.
template <class T>
ComPtr<T> retain(T* object) {
  if (object) object->AddRef();
  return ComPtr<T>::adopt(object);
}

// An out-parameter receiving an interface: the caller gets its own reference.
template <class I>
HRESULT hand_out(I* object, I** out) {
  if (!out) return E_POINTER;
  *out = object;
  if (object) object->AddRef();
  return S_OK;
}

// A copy the caller frees with CoTaskMemFree, as the runtime hands out every text.
HRESULT hand_out_text(std::wstring_view text, LPWSTR* out);

// The handlers added to one event; raising runs each handler added before the raise.
template <class Handler>
class EventHandlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_INVALIDARG;
    token->value = next_token();
    handlers_.emplace_back(token->value, retain(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  template <class... Args>
  void raise(Args... args) const {
    const auto snapshot = handlers_;  // a handler may add or remove handlers
    for (const auto& entry : snapshot) entry.second->Invoke(args...);
  }
  // Releases the handlers, which may hold the host's objects (and through them ours).
  void clear() { auto gone = std::exchange(handlers_, {}); }

 private:
  static std::int64_t next_token() {
    static std::int64_t last = 0;
    return ++last;
  }
  std::vector<std::pair<std::int64_t, ComPtr<Handler>>> handlers_;
};

// An add_/remove_ pair of an interface over an EventHandlers member; adding to a gone object fails.
#define STANDIN_EVENT(Name, Handler, member)                                                         \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    if (!alive()) return kGone;                                                                      \
    return member.add(handler, token);                                                               \
  }                                                                                                  \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return member.remove(token); }

// --- process-wide state (loader.cpp) -----------------------------------------------------------

// One journal line: the fields, TAB-separated (control characters inside a field are written as
// \t, \r and \n).
void journal(std::initializer_list<std::string_view> fields);
std::string hresult_text(HRESULT result);
std::string window_title(HWND window);

// Runs `work` later on the UI thread, from the host's message loop.
void post(std::function<void()> work);

// Creations the tests asked to fail, and with what.
struct Failures {
  std::optional<HRESULT> environment;
  std::optional<HRESULT> controller;
};
const Failures& failures();
// The runtime version reported, or nothing when no runtime is "installed".
std::optional<std::wstring> runtime_version();
// Whether navigations wait for a `release` before they complete.
bool navigations_held();

class Environment;
// Every environment not yet released, oldest first.
std::vector<Environment*>& environments();

// --- the objects (environment.cpp, web_view.cpp) -------------------------------------------------

class Environment final : public ComObject<ICoreWebView2Environment, IID_ICoreWebView2Environment> {
 public:
  Environment(std::wstring user_data_folder, std::wstring version);
  ~Environment() override;

  bool alive() const { return !gone_; }
  // The browser process went away: this environment and everything made from it stop working.
  void end();
  void announce_new_version();

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
  STANDIN_EVENT(NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler, new_version_)

 private:
  std::wstring user_data_folder_;
  std::wstring version_;
  bool gone_ = false;
  EventHandlers<ICoreWebView2NewBrowserVersionAvailableEventHandler> new_version_;
};

// What a controller and its web view share: where they are hosted and whether they still work.
struct ViewState {
  ComPtr<Environment> environment;
  HWND host = nullptr;
  bool closed = false;

  bool alive() const { return !closed && environment->alive(); }
  std::string title() const { return window_title(host); }
};

// Creates the controller of a new view hosted in `parent`.
ComPtr<ICoreWebView2Controller> make_controller(ComPtr<Environment> environment, HWND parent);

// The control commands that reach a view: each acts, later on the UI thread, on the newest live
// view whose host window has `title`, and is false when there is none.
bool deliver_message(std::string_view title, std::wstring source, std::wstring text);
bool request_resource(std::string_view title, std::wstring uri);
bool fail_render_process(std::string_view title);
bool release_navigations(std::string_view title);
// Ends every live environment and tells each of their views; false when none was alive.
bool end_browser_process();

// The headers of a request or response as name/value pairs, in order.
using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;
HeaderList parse_headers(std::wstring_view text);
ComPtr<ICoreWebView2HttpRequestHeaders> make_request_headers(HeaderList headers);
ComPtr<ICoreWebView2WebResourceRequest> make_request(std::wstring uri, std::wstring method, HeaderList headers);

}  // namespace kitefin::standin
