// The environment, and the request and response objects of WebResourceRequested.

#include <algorithm>
#include <cwctype>

#include "standin.h"

namespace kitefin::standin {

namespace {

// HTTP header names ignore case. The sizes are compared first because std::equal reads as many
// characters from `b` as `a` has.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// Walks a list of its own, so changes made to the collection afterwards neither show up here nor
// disturb the position.
class HeaderIterator final
    : public ComObject<ICoreWebView2HttpHeadersCollectionIterator, IID_ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeaderIterator(HeaderList headers) : headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (!name || !value) return E_POINTER;
    // at_ equal to the size means past the end; an iterator over an empty list starts out there.
    if (at_ >= headers_.size()) return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    hand_out_text(headers_[at_].first, name);
    return hand_out_text(headers_[at_].second, value);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    if (!has) return E_POINTER;
    *has = at_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    if (!has_next) return E_POINTER;
    // The position stops at the end. With two headers, three calls move it to 1, 2 and 2 and
    // report true, false and false.
    if (at_ < headers_.size()) ++at_;
    *has_next = at_ < headers_.size();
    return S_OK;
  }

 private:
  HeaderList headers_;
  std::size_t at_ = 0;
};

// What the request and response header collections have in common.
template <class Interface, const IID& kIid>
class Headers : public ComObject<Interface, kIid> {
 public:
  // The list keeps its order and may hold the same name several times; lookups go through
  // same_name, so case does not matter.
  explicit Headers(HeaderList headers) : headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    if (!name || !contains) return E_INVALIDARG;
    *contains = find(name) != headers_.end();
    return S_OK;
  }
  // With several headers of one name the first is returned; GetHeaders gives them all.
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    if (!name || !value) return E_INVALIDARG;
    const auto found = find(name);
    if (found == headers_.end()) {
      *value = nullptr;
      return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    return hand_out_text(found->second, value);
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                       ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    if (!name || !iterator) return E_INVALIDARG;
    // When no header matches, the iterator is simply empty; that is not an error.
    HeaderList named;
    std::copy_if(headers_.begin(), headers_.end(), std::back_inserter(named),
                 [name](const auto& header) { return same_name(header.first, name); });
    return hand_out<ICoreWebView2HttpHeadersCollectionIterator>(make<HeaderIterator>(std::move(named)).get(), iterator);
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    // The iterator gets a copy, as the collection still needs its own list.
    return hand_out<ICoreWebView2HttpHeadersCollectionIterator>(make<HeaderIterator>(headers_).get(), iterator);
  }

 protected:
  HeaderList::iterator find(std::wstring_view name) {
    return std::find_if(headers_.begin(), headers_.end(), [name](const auto& header) { return same_name(header.first, name); });
  }
  HeaderList headers_;
};

class RequestHeaders final : public Headers<ICoreWebView2HttpRequestHeaders, IID_ICoreWebView2HttpRequestHeaders> {
 public:
  using Headers::Headers;

  // Setting replaces: each header of that name goes, whatever its case, and the new one is added
  // at the end. From A, B, a, setting "a" leaves B, a. An empty value is accepted, an empty name
  // is not.
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    if (!name || !*name || !value) return E_INVALIDARG;
    RemoveHeader(name);
    headers_.emplace_back(name, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
    if (!name) return E_INVALIDARG;
    // Removing a name that is not there also succeeds, which SetHeader relies on for a new name.
    std::erase_if(headers_, [name](const auto& header) { return same_name(header.first, name); });
    return S_OK;
  }
};

class ResponseHeaders final : public Headers<ICoreWebView2HttpResponseHeaders, IID_ICoreWebView2HttpResponseHeaders> {
 public:
  using Headers::Headers;

  // Unlike SetHeader on a request, this leaves headers of the same name in place, since a response
  // may repeat one, as with Set-Cookie.
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (!name || !*name || !value) return E_INVALIDARG;
    headers_.emplace_back(name, value);
    return S_OK;
  }
};

class Request final : public ComObject<ICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
 public:
  // No body is passed in: content_ stays null until put_Content sets one.
  Request(std::wstring uri, std::wstring method, HeaderList headers)
      : uri_(std::move(uri)), method_(std::move(method)), headers_(make_request_headers(std::move(headers))) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override { return set(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return hand_out_text(method_, method); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override { return set(method_, method); }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return hand_out(content_.get(), content); }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = retain(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    return hand_out(headers_.get(), headers);
  }

 private:
  // Shared by the URI and the method. Null is refused with the old value left as it was; other
  // text is stored unchecked.
  static HRESULT set(std::wstring& field, LPCWSTR value) {
    if (!value) return E_INVALIDARG;
    field = value;
    return S_OK;
  }
  std::wstring uri_;
  std::wstring method_;
  ComPtr<IStream> content_;
  ComPtr<ICoreWebView2HttpRequestHeaders> headers_;
};

// Holds what CreateWebResourceResponse was given, and each part except the header collection
// itself can be replaced later. The headers are changed through that collection, which belongs to
// this object for its whole life.
class Response final : public ComObject<ICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
 public:
  Response(ComPtr<IStream> content, int status, std::wstring reason, HeaderList headers)
      : content_(std::move(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(make<ResponseHeaders>(std::move(headers))) {}

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return hand_out(content_.get(), content); }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = retain(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    // headers_ points to the concrete class, so the interface has to be named for the types of the
    // two arguments to agree.
    return hand_out<ICoreWebView2HttpResponseHeaders>(headers_.get(), headers);
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    // Any number is taken; the status is not checked against the HTTP range.
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return hand_out_text(reason_, reason); }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    if (!reason) return E_INVALIDARG;
    reason_ = reason;
    return S_OK;
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  ComPtr<ResponseHeaders> headers_;
};

}  // namespace

// "Name: value" lines separated by CRLF (a bare LF is taken too); lines without a colon are skipped.
HeaderList parse_headers(std::wstring_view text) {
  // For "A: 1\r\nbad\r\nB:2" the result is A with "1" and B with "2": "bad" has no colon, and the
  // last line needs no line end.
  HeaderList headers;
  while (!text.empty()) {
    const auto end = text.find(L'\n');
    std::wstring_view line = text.substr(0, end);
    // After the last line `text` becomes empty, which ends the loop. It is moved on before the
    // line is looked at, so the `continue` below cannot repeat a line.
    text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    const auto colon = line.find(L':');
    // A colon in first place would mean an empty name, so that line is skipped as well.
    if (colon == std::wstring_view::npos || colon == 0) continue;
    // The value starts after the first colon, so later colons, as in a URL, stay part of it.
    // Leading spaces are dropped; tabs and trailing spaces are kept.
    std::wstring_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == L' ') value.remove_prefix(1);
    headers.emplace_back(line.substr(0, colon), value);
  }
  return headers;
}

// Gives callers the interface, as the class itself is private to this source; Request uses it for
// its own headers.
ComPtr<ICoreWebView2HttpRequestHeaders> make_request_headers(HeaderList headers) {
  auto made = make<RequestHeaders>(std::move(headers));
  return retain<ICoreWebView2HttpRequestHeaders>(made.get());
}

ComPtr<ICoreWebView2WebResourceRequest> make_request(std::wstring uri, std::wstring method, HeaderList headers) {
  auto made = make<Request>(std::move(uri), std::move(method), std::move(headers));
  return retain<ICoreWebView2WebResourceRequest>(made.get());
}

Environment::Environment(std::wstring user_data_folder, std::wstring version)
    : user_data_folder_(std::move(user_data_folder)), version_(std::move(version)) {
  // The list holds a plain pointer and no reference, so being listed does not keep an environment
  // alive. The destructor must take the entry out again, or the list would point at a dead object.
  environments().push_back(this);
}

Environment::~Environment() { std::erase(environments(), this); }

// The object outlives this call for as long as someone holds a reference. Methods that check
// alive() turn callers away from then on.
void Environment::end() {
  gone_ = true;
  new_version_.clear();
}

void Environment::announce_new_version() {
  // The event carries no arguments; the null is cast so that it has an interface pointer type.
  if (alive()) new_version_.raise(static_cast<ICoreWebView2Environment*>(this), static_cast<IUnknown*>(nullptr));
}

// Errors known at once are returned directly and the handler is not called for them. After S_OK
// the outcome, good or bad, comes through the handler.
HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!alive()) return kGone;
  if (!handler) return E_POINTER;
  // Read now and carried into the task, so a change to the scripted failures after this call does
  // not affect a creation already asked for.
  const std::optional<HRESULT> failure = failures().controller;
  // The task holds references to the environment and the handler, since the caller may drop its
  // own before the task runs.
  post([self = retain(this), parent, failure, handler = retain(handler)] {
    // The first failure wins: the scripted one, then a parent that is no window, then an ended
    // environment. The last two are checked here because the window may be destroyed, or end()
    // called, while the task is waiting.
    HRESULT result = failure.value_or(S_OK);
    if (SUCCEEDED(result) && !IsWindow(parent)) result = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    if (SUCCEEDED(result) && !self->alive()) result = kGone;
    // Written before the handler is invoked, so this line comes ahead of whatever the handler
    // causes to be recorded.
    journal({"controller", window_title(parent), hresult_text(result)});
    if (FAILED(result)) {
      handler->Invoke(result, nullptr);
      return;
    }
    // This reference ends with the task; a handler that wants to keep the controller must take one
    // of its own.
    auto controller = make_controller(self, parent);
    handler->Invoke(S_OK, controller.get());
  });
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  if (!response) return E_POINTER;
  *response = nullptr;
  if (!alive()) return kGone;
  // A null reason or header text counts as empty, and a null header text thus gives a response
  // with no headers.
  auto made = make<Response>(retain(content), status, reason ? reason : L"", parse_headers(headers ? headers : L""));
  return hand_out<ICoreWebView2WebResourceResponse>(made.get(), response);
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
  if (!alive()) return kGone;
  return hand_out_text(version_, version);
}

}  // namespace kitefin::standin
