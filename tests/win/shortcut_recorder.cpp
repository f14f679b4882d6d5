// The system's shell link, with what it is told recorded, for the installer test: wine's shell link
// accepts properties and drops them, so the shortcut it saves cannot show whether the installer
// gave it the AppUserModelID. Registered in the test's prefix as the in-process server of
// CLSID_ShellLink, it hands every call on to shell32's own object and appends a line per property
// set, commit and save to the file KITEFIN_SHORTCUT_JOURNAL names:
//   set<TAB>{fmtid},pid<TAB>vt[<TAB>text, for VT_LPWSTR]   commit   save<TAB>path<TAB>hresult
#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

// Live RecordedShellLink objects; DllCanUnloadNow refuses to unload while there are some.
std::atomic<long> g_objects{0};

// The first conversion asks for the size, the second fills the string. Since the length is given
// as -1, the size counts the terminator: L"ab" gives 3, the string is made 2 long, and the last
// byte written is the zero that already ends it. An empty text (size 1) and a failed conversion
// (size 0) both skip the second step and give "".
std::string utf8(const wchar_t* text) {
  if (!text) return "(null)";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

void journal(const std::string& line) {
  wchar_t path[MAX_PATH];
  // Without the variable nothing is recorded, yet the shell link calls still go through.
  if (!GetEnvironmentVariableW(L"KITEFIN_SHORTCUT_JOURNAL", path, MAX_PATH)) return;
  // The file is opened and closed for each line, so a line is handed to the system before the
  // caller goes on and does not wait in a buffer for the process to end. Binary mode keeps "\n"
  // from turning into CRLF.
  FILE* file = _wfopen(path, L"ab");
  if (!file) return;
  std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
}

std::string describe(REFPROPERTYKEY key) {
  wchar_t fmtid[64];
  // A GUID in this form takes 38 characters and a terminator, so 64 is enough. With pid 5 the
  // result reads "{fmtid},5".
  StringFromGUID2(key.fmtid, fmtid, 64);
  return utf8(fmtid) + "," + std::to_string(key.pid);
}

// shell32's own shell link, reached without CoCreateInstance (which would come back here).
HRESULT create_system_shell_link(IShellLinkW** link) {
  // The module is not freed here: the link handed back runs shell32's code long after this
  // function returns.
  HMODULE shell32 = LoadLibraryW(L"shell32.dll");
  auto get_class_object = reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(
      reinterpret_cast<void*>(GetProcAddress(shell32, "DllGetClassObject")));
  if (!get_class_object) return E_FAIL;
  IClassFactory* factory = nullptr;
  HRESULT hr = get_class_object(CLSID_ShellLink, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, IID_IShellLinkW, reinterpret_cast<void**>(link));
  // The new link holds its own reference, so the factory can go whether or not the creation
  // worked.
  factory->Release();
  return hr;
}

// Wraps one inner link and takes over the caller's reference to it, which the destructor releases.
// The three bases share a single reference count, so a reference taken through one interface may
// be released through another.
class RecordedShellLink final : public IShellLinkW, public IPersistFile, public IPropertyStore {
 public:
  explicit RecordedShellLink(IShellLinkW* inner) : inner_(inner) {
    // If shell32's object lacks one of these interfaces, its pointer stays null and QueryInterface
    // below refuses that interface. That is what lets the forwarding methods use inner_file_ and
    // inner_store_ without checking them.
    inner_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&inner_file_));
    inner_->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&inner_store_));
    ++g_objects;
  }
  RecordedShellLink(const RecordedShellLink&) = delete;
  RecordedShellLink& operator=(const RecordedShellLink&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // COM tells objects apart by their IUnknown pointer, so IUnknown must give the same address on
    // each request. Each base brings an IUnknown of its own; this settles on the one in
    // IShellLinkW.
    if (iid == IID_IUnknown || iid == IID_IShellLinkW) {
      *out = static_cast<IShellLinkW*>(this);
    } else if ((iid == IID_IPersistFile || iid == IID_IPersist) && inner_file_) {
      *out = static_cast<IPersistFile*>(this);
    } else if (iid == IID_IPropertyStore && inner_store_) {
      *out = static_cast<IPropertyStore*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first because `this` may be gone by the time it is returned.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IShellLinkW: shell32's.
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR file, int size, WIN32_FIND_DATAW* data, DWORD flags) override {
    return inner_->GetPath(file, size, data, flags);
  }
  HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* list) override { return inner_->GetIDList(list); }
  HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE list) override { return inner_->SetIDList(list); }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR name, int size) override {
    return inner_->GetDescription(name, size);
  }
  HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR name) override { return inner_->SetDescription(name); }
  HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR dir, int size) override {
    return inner_->GetWorkingDirectory(dir, size);
  }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR dir) override { return inner_->SetWorkingDirectory(dir); }
  HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR args, int size) override { return inner_->GetArguments(args, size); }
  HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR args) override { return inner_->SetArguments(args); }
  HRESULT STDMETHODCALLTYPE GetHotkey(WORD* hotkey) override { return inner_->GetHotkey(hotkey); }
  HRESULT STDMETHODCALLTYPE SetHotkey(WORD hotkey) override { return inner_->SetHotkey(hotkey); }
  HRESULT STDMETHODCALLTYPE GetShowCmd(int* show) override { return inner_->GetShowCmd(show); }
  HRESULT STDMETHODCALLTYPE SetShowCmd(int show) override { return inner_->SetShowCmd(show); }
  HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR path, int size, int* index) override {
    return inner_->GetIconLocation(path, size, index);
  }
  HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR path, int index) override {
    return inner_->SetIconLocation(path, index);
  }
  HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR path, DWORD reserved) override {
    return inner_->SetRelativePath(path, reserved);
  }
  HRESULT STDMETHODCALLTYPE Resolve(HWND window, DWORD flags) override { return inner_->Resolve(window, flags); }
  HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR file) override { return inner_->SetPath(file); }

  // IPersistFile: shell32's; a save is recorded.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override { return inner_file_->GetClassID(id); }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return inner_file_->IsDirty(); }
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR file, DWORD mode) override { return inner_file_->Load(file, mode); }
  // The inner save runs first because its result is part of the line. SetValue and Commit below
  // are recorded before they are forwarded, so their lines show what was asked for, not whether it
  // worked.
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR file, BOOL remember) override {
    const HRESULT hr = inner_file_->Save(file, remember);
    char code[16];
    // "0x", eight digits and the terminator take 11 of the 16 characters; success reads
    // 0x00000000.
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
    journal("save\t" + utf8(file) + "\t" + code);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR file) override { return inner_file_->SaveCompleted(file); }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* file) override { return inner_file_->GetCurFile(file); }

  // IPropertyStore: shell32's; a set and a commit are recorded.
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override { return inner_store_->GetCount(count); }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override { return inner_store_->GetAt(index, key); }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    return inner_store_->GetValue(key, value);
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
    std::string line = "set\t" + describe(key) + "\t" + std::to_string(value.vt);
    // The value is a union, so pwszVal may be read only when the type says it is a wide string.
    // VT_LPWSTR is 31, and such a line ends in "31", a TAB and the text; other types stop after
    // their number.
    if (value.vt == VT_LPWSTR) line += "\t" + utf8(value.pwszVal);
    journal(line);
    return inner_store_->SetValue(key, value);
  }
  HRESULT STDMETHODCALLTYPE Commit() override {
    journal("commit");
    return inner_store_->Commit();
  }

 private:
  // Private, so an object cannot live on the stack or be deleted from outside: Release is the way
  // to end it.
  ~RecordedShellLink() {
    if (inner_file_) inner_file_->Release();
    if (inner_store_) inner_store_->Release();
    inner_->Release();
    --g_objects;
  }

  // Starts at one for whoever creates the object; Factory::CreateInstance gives that reference up
  // again.
  std::atomic<ULONG> references_{1};
  IShellLinkW* inner_;
  IPersistFile* inner_file_ = nullptr;
  IPropertyStore* inner_store_ = nullptr;
};

// One static object serves as the factory for as long as the module is loaded. AddRef and Release
// therefore return fixed numbers, and QueryInterface hands out the pointer without counting.
class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Aggregation would need QueryInterface to defer to the outer object, which RecordedShellLink
    // does not do.
    if (outer) return CLASS_E_NOAGGREGATION;
    IShellLinkW* inner = nullptr;
    if (const HRESULT hr = create_system_shell_link(&inner); FAILED(hr)) return hr;
    auto* link = new RecordedShellLink(inner);
    // The link starts with one reference. A successful query makes it two and the Release below
    // leaves the caller's one; a failed query leaves one, and the same Release destroys the
    // wrapper together with the inner link.
    const HRESULT hr = link->QueryInterface(iid, out);
    link->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // This module serves a single class; shell32's object is obtained later, when the factory is
  // asked for an instance.
  if (clsid != CLSID_ShellLink) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

// The code of a living wrapper is in this module, so unloading has to wait until the last one is
// released.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
