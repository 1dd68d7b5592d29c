#pragma once
// Text between the program (UTF-8 std::string) and wxWidgets (wxString): one conversion
// each way, so that no window reads or writes text in the system's own encoding.
// Thread: stateless; callable from any thread.

#include <wx/string.h>

#include <string>

namespace corvanta::ui {

inline wxString wx(const std::string& text) { return wxString::FromUTF8(text); }
inline std::string utf8(const wxString& text) { return text.utf8_string(); }

}  // namespace corvanta::ui
