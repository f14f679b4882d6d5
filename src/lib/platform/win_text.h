#pragma once
// UTF-8 ⇄ UTF-16 at the edge of the Windows API, and its error texts (Windows only).

#include <string>
#include <string_view>

namespace kitefin {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's description of a Win32 error code, in UTF-8, with the code itself; `module`
// names the DLL whose message table holds it (WinHTTP's codes live in winhttp.dll).
std::string system_message(unsigned long code, const wchar_t* module = nullptr);

}  // namespace kitefin
