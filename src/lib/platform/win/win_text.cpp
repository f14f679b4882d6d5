/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into readable messages. Both
 * converters ask the system twice, first for the size and then for the text. The error text
 * arrives as UTF-16 and goes through narrow before it is returned.
 */
#include <windows.h>

#include "lib/platform/win_text.h"

namespace kitefin {

std::wstring widen(std::string_view utf8) {
  // The API treats a zero length as an error, so empty text returns early.
  if (utf8.empty()) return {};
  // With an explicit length no terminating null is counted, so n is exactly the output size.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string system_message(unsigned long code, const wchar_t* module) {
  wchar_t* text = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  HMODULE source = module ? GetModuleHandleW(module) : nullptr;
  if (source) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  const DWORD n = FormatMessageW(flags, source, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring message(text ? std::wstring_view(text, n) : std::wstring_view());
  // The system allocated this buffer and message already holds a copy; LocalFree accepts null when
  // formatting failed.
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                              message.back() == L'.')) {
    message.pop_back();
  }
  const std::string number = "错误 " + std::to_string(code);
  // With English system texts, code 5 gives "Access is denied (错误 5)".
  return message.empty() ? number : narrow(message) + " (" + number + ")";
}

}  // namespace kitefin
