// window-driver: works the client's dialogs under Wine the way a player's keyboard and
// screen reader do, through the windows' own controls (Windows' window messages; Wine
// has no UI Automation to do it with). For the Wine stage's end-to-end tests only.
//   window-driver find TITLE                      status 0 when a shown top-level window is called TITLE
//   window-driver click TITLE BUTTON              presses the button (or turns the check box) labelled BUTTON
//   window-driver set-text TITLE LABEL TEXT       types TEXT into the field that follows the label LABEL
//   window-driver has-text TITLE TEXT             status 0 when a control of the window shows TEXT
//   window-driver close TITLE                     asks the window to close, as its close button does
// A TITLE that ends in "*" matches every title that begins with the rest (installers
// add the page's name to theirs). Labels are compared without their "&" mnemonic marks. Status 1: the window or the
// control is not there (yet); the caller retries. Status 2: bad usage.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A top-level window's title, as Windows keeps it: no message to a program that may
// still be starting and not answering yet.
std::wstring title_of(HWND window) {
  wchar_t title[512] = {};
  ::GetWindowTextW(window, title, 512);
  return title;
}

// A control's text: WM_GETTEXT reaches a control of another process (GetWindowText
// would not ask it).
std::wstring text_of(HWND window) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),  // NOLINT
                             SMTO_ABORTIFHUNG, 2000, &copied)) {
    return {};
  }
  text.resize(copied);
  return text;
}

std::wstring without_mnemonics(std::wstring text) {
  std::wstring plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

std::wstring class_of(HWND window) {
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, 256);
  return name;
}

bool title_matches(const std::wstring& title, const std::wstring& wanted) {
  if (!wanted.empty() && wanted.back() == L'*')
    return title.starts_with(std::wstring_view(wanted).substr(0, wanted.size() - 1));
  return title == wanted;
}

struct Search {
  const std::wstring* title;
  HWND found = nullptr;
};

HWND top_level_window(const std::wstring& title) {
  Search search{&title};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& wanted = *reinterpret_cast<Search*>(data);  // NOLINT
        if (::IsWindowVisible(window) && title_matches(title_of(window), *wanted.title)) {
          wanted.found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));  // NOLINT
  return search.found;
}

// The window's controls, in the order Windows keeps them (their creation and tab order).
std::vector<HWND> controls_of(HWND window) {
  std::vector<HWND> controls;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);  // NOLINT
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));  // NOLINT
  return controls;
}

bool is_class(HWND window, const wchar_t* name) { return ::lstrcmpiW(class_of(window).c_str(), name) == 0; }

HWND control_labelled(HWND window, const std::wstring& label, const wchar_t* control_class) {
  for (HWND control : controls_of(window)) {
    if (is_class(control, control_class) && ::IsWindowVisible(control) &&
        without_mnemonics(text_of(control)) == label) {
      return control;
    }
  }
  return nullptr;
}

HWND field_after_label(HWND window, const std::wstring& label) {
  const std::vector<HWND> controls = controls_of(window);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (!is_class(controls[i], L"Static") || without_mnemonics(text_of(controls[i])) != label) continue;
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      if (is_class(controls[j], L"Edit") && ::IsWindowVisible(controls[j])) return controls[j];
    }
  }
  return nullptr;
}

bool is_check_box(HWND button) {
  const LONG_PTR type = ::GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

// What a press does, told to the button's owner as the button tells it (BN_CLICKED),
// whether or not its window is the active one: a check box changes its mark first.
// Posted, not sent: a press that opens a modal dialog would not return until it closes.
bool press(HWND button) {
  if (is_check_box(button)) {
    DWORD_PTR checked = 0;
    if (!::SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &checked)) return false;
    DWORD_PTR ignored = 0;
    const WPARAM mark = checked == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    if (!::SendMessageTimeoutW(button, BM_SETCHECK, mark, 0, SMTO_ABORTIFHUNG, 2000, &ignored)) return false;
  }
  const WPARAM command = MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED);
  return ::PostMessageW(::GetParent(button), WM_COMMAND, command, reinterpret_cast<LPARAM>(button)) != 0;  // NOLINT
}

std::vector<std::wstring> arguments() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> texts(words, words + count);
  ::LocalFree(words);
  return texts;
}

int usage() {
  std::fputs(
      "usage: window-driver find TITLE | click TITLE BUTTON | set-text TITLE LABEL TEXT | has-text TITLE TEXT"
      " | close TITLE\n",
      stderr);
  return 2;
}

}  // namespace

int main() {
  const std::vector<std::wstring> argv = arguments();
  if (argv.size() < 3) return usage();
  const std::wstring& command = argv[1];
  HWND window = top_level_window(argv[2]);
  if (window == nullptr) return 1;
  if (command == L"find" && argv.size() == 3) return 0;
  if (command == L"close" && argv.size() == 3) {
    // Sent, not posted: it returns once the window has answered (closed, or refused).
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored) ? 0 : 1;
  }
  if (command == L"click" && argv.size() == 4) {
    HWND button = control_labelled(window, argv[3], L"Button");
    if (button == nullptr || !::IsWindowEnabled(button)) return 1;
    return press(button) ? 0 : 1;
  }
  if (command == L"set-text" && argv.size() == 5) {
    HWND field = field_after_label(window, argv[3]);
    if (field == nullptr) return 1;
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4].c_str()),  // NOLINT
                                 SMTO_ABORTIFHUNG, 5000, &ignored)
               ? 0
               : 1;
  }
  if (command == L"has-text" && argv.size() == 4) {
    for (HWND control : controls_of(window)) {
      if (::IsWindowVisible(control) && without_mnemonics(text_of(control)).find(argv[3]) != std::wstring::npos)
        return 0;
    }
    return 1;
  }
  return usage();
}
