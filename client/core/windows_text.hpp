#pragma once
// Text at the Windows calls: Windows takes and gives UTF-16, the program holds UTF-8.
// Only the Windows halves of the platform code include this.
// Thread: stateless; callable from any thread. Nothing throws: what cannot be
// converted becomes U+FFFD.

#include <string>
#include <string_view>

namespace corvanta::windows {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's own words for an error code (GetLastError(), an HRESULT's code), with
// the number: "Access is denied. (5)".
std::string error_text(unsigned long code);
// error_text(GetLastError()).
std::string last_error_text();

// A variable of this process's environment as UTF-8 (the narrow getenv gives it in the
// ANSI code page); empty when it is not set.
std::string environment_variable(const wchar_t* name);

}  // namespace corvanta::windows
