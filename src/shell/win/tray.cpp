/*
 * Keeps an icon in the notification area and turns what the user does with it into the caller's
 * actions. The icon reports to a hidden window, whose proc finds the Tray through the window's
 * user data and passes the event to on_icon_event, which shows the main window or opens the menu.
 * shown_ says whether the shell holds the icon, wanted_ whether it should, and version_4_ which
 * click messages to act on.
 */
#include "shell/win/tray.h"

#include <cstddef>
#include <cwchar>
#include <string>

namespace kitefin {

extern const unsigned char kProgramIconPng[];
extern const std::size_t kProgramIconPngSize;

namespace win {

namespace {

// Starts at 1 because TrackPopupMenuEx returns 0 when nothing was chosen.
enum MenuItem : UINT { kShowMain = 1, kQuit = 2 };

// Explorer broadcasts this to top-level windows when it makes its taskbar anew. The number is only
// known at run time, so it cannot be a case label.
const UINT kTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

template <std::size_t N>
void copy_text(wchar_t (&field)[N], std::string_view utf8) {
  // wcsncpy writes no terminator when the text fills the field, so the last character is set by
  // hand. Longer text is cut to N - 1 characters.
  const std::wstring text = widen(utf8);
  wcsncpy(field, text.c_str(), N - 1);
  field[N - 1] = L'\0';
}

}  // namespace

UniqueIcon program_icon(int size) {
  // Icons may hold a PNG picture as they are since Windows Vista.
  auto* bytes = const_cast<BYTE*>(reinterpret_cast<const BYTE*>(kProgramIconPng));
  return UniqueIcon(CreateIconFromResourceEx(bytes, static_cast<DWORD>(kProgramIconPngSize), TRUE, 0x00030000, size,
                                             size, LR_DEFAULTCOLOR));
}

Tray::Tray(Actions actions) : actions_(std::move(actions)), icon_(program_icon(GetSystemMetrics(SM_CXSMICON))) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  // A hidden top-level window, not a message-only one: the menu needs a window that can take
  // the foreground, or it would not close when the user clicks elsewhere.
  window_.reset(CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"kitefin", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                window_class.hInstance, nullptr));
  // Without a window the icon has nowhere to report to: shown_ stays false and notify does
  // nothing.
  if (!window_) return;
  SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  add_icon();
}

// Runs before the members are destroyed, so the window handle that identifies the icon still
// exists.
Tray::~Tray() { remove_icon(); }

void Tray::remove_icon() {
  if (!shown_) return;
  NOTIFYICONDATAW data = icon_data(0);
  Shell_NotifyIconW(NIM_DELETE, &data);
  shown_ = false;
}

void Tray::set_shown(bool shown) {
  // Noted even when nothing changes on screen, so that an Explorer restart does not bring back an
  // icon that was taken away.
  wanted_ = shown;
  if (!shown) return remove_icon();
  if (!shown_ && window_) add_icon();
}

// The shell knows the icon by window and id together, so every call to it starts from this one
// structure.
NOTIFYICONDATAW Tray::icon_data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_.get();
  data.uID = kIconId;
  data.uFlags = flags;
  return data;
}

void Tray::add_icon() {
  // Under version 4 the standard tooltip shows only with NIF_SHOWTIP.
  NOTIFYICONDATAW data = icon_data(NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_SHOWTIP);
  data.uCallbackMessage = kIconMessage;
  data.hIcon = icon_.get();
  copy_text(data.szTip, "kitefin");
  shown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (!shown_) return;
  data.uVersion = NOTIFYICON_VERSION_4;
  // The version belongs to the icon just added, so it is asked for after each add. If the shell
  // refuses, on_icon_event goes by the plain mouse messages.
  version_4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
}

void Tray::notify(std::string_view title, std::string_view text) {
  if (!shown_) return;
  NOTIFYICONDATAW data = icon_data(NIF_INFO);
  copy_text(data.szInfoTitle, title);
  copy_text(data.szInfo, text);
  data.dwInfoFlags = NIIF_INFO;
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

// Version 4 reports a click as NIN_SELECT and the menu key or right click as WM_CONTEXTMENU;
// older trays (wine's) send the mouse messages themselves.
void Tray::on_icon_event(UINT event) {
  switch (event) {
    case NIN_SELECT:
    case NIN_KEYSELECT:
    case NIN_BALLOONUSERCLICK:
      actions_.show_main();
      return;
    case WM_LBUTTONUP:
      // A version 4 tray sends the button message besides NIN_SELECT, so acting on both would show
      // the window twice for one click.
      if (!version_4_) actions_.show_main();
      return;
    case WM_CONTEXTMENU:
      show_menu();
      return;
    case WM_RBUTTONUP:
      if (!version_4_) show_menu();
      return;
    default:
      return;
  }
}

void Tray::show_menu() {
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return;
  AppendMenuW(menu.get(), MF_STRING, kShowMain, widen(actions_.show_text).c_str());
  AppendMenuW(menu.get(), MF_STRING, kQuit, widen("退出 kitefin").c_str());
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(window_.get());
  // TPM_RETURNCMD makes the call return the chosen item instead of sending WM_COMMAND. Dismissing
  // the menu gives 0, which matches neither test below.
  const UINT chosen = TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y,
                                       window_.get(), nullptr);
  PostMessageW(window_.get(), WM_NULL, 0, 0);  // lets the menu close properly next time
  if (chosen == kShowMain) actions_.show_main();
  // Quitting from the tray does not save the geometry.
  if (chosen == kQuit) actions_.quit();
}

LRESULT CALLBACK Tray::proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == kIconMessage) {
    self->on_icon_event(LOWORD(lparam));
    return 0;
  }
  if (self && message == WM_CLOSE) {
    self->actions_.quit();
    return 0;
  }
  if (self && message == kTaskbarCreated) {
    // The new taskbar knows nothing of the old icon, so it is added again whatever shown_ says.
    if (self->wanted_) self->add_icon();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace win
}  // namespace kitefin
