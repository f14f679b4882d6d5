#pragma once
// Small pieces every part of the Windows shell uses: owners for Win32 and COM handles, exports
// looked up at run time, and COM callback objects made from lambdas.

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "lib/platform/win_text.h"

namespace kitefin::win {

template <auto Close>
struct HandleCloser {
  template <class H>
  void operator()(H handle) const {
    if (handle) Close(handle);
  }
};

using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser<CloseHandle>>;
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, HandleCloser<DestroyIcon>>;
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, HandleCloser<DestroyMenu>>;
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, HandleCloser<DestroyWindow>>;

// A text the callee allocated with CoTaskMemAlloc.
struct CoTaskMemFree_ {
  void operator()(void* p) const { CoTaskMemFree(p); }
};
using CoTaskText = std::unique_ptr<wchar_t, CoTaskMemFree_>;

// One reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller already holds.
  static ComPtr adopt(T* p) {
    ComPtr owned;
    owned.p_ = p;
    return owned;
  }

  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held first.
  T** put() {
    reset();
    return &p_;
  }

  // The same object under another interface, or empty when it lacks it.
  template <class U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> other;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* p_ = nullptr;
};

// A hidden message-only window of `class_name` (registered on first use; registering again fails
// harmlessly) whose procedure `proc` finds `owner` under GWLP_USERDATA.
inline UniqueWindow message_window(const wchar_t* class_name, WNDPROC proc, void* owner = nullptr,
                                   const wchar_t* title = L"") {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  RegisterClassExW(&window_class);
  UniqueWindow window(CreateWindowExW(0, class_name, title, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      window_class.hInstance, nullptr));
  if (window && owner) SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  return window;
}

// An export of a system library that older systems (or wine) may lack, or null.
template <class Fn>
Fn find_export(const wchar_t* module, const char* name) {
  HMODULE loaded = GetModuleHandleW(module);
  if (!loaded) loaded = LoadLibraryW(module);
  // Through a generic function pointer: FARPROC's own type matches no export.
  return loaded ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(loaded, name))) : nullptr;
}
// A COM callback object (event or completion handler) running `fn` on Invoke. The headers of
// the web view give each interface's id as a constant, not through __uuidof.
template <class Interface, const IID& kIid, class... Args>
class Callback final : public Interface {
 public:
  using Fn = std::function<HRESULT(Args...)>;

  static ComPtr<Interface> make(Fn fn) { return ComPtr<Interface>::adopt(new Callback(std::move(fn))); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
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
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  explicit Callback(Fn fn) : fn_(std::move(fn)) {}
  std::atomic<ULONG> refs_{1};
  Fn fn_;
};

}  // namespace kitefin::win
