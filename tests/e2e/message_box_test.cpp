// The client's message box under the test session, with no parent window: each set of
// buttons answered by a real key through the X server (Enter, Escape) and by the close
// button, the focus on the default button once it is shown, and what the screen reader
// reads of it (its role, name and description on its accessible object).
#include "client/ui/message_box.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <algorithm>
#include <string>

namespace corvanta::ui {
namespace {

constexpr auto BOUND = std::chrono::seconds(20);

enum class Act { enter, escape, close };

const char* act_name(Act act) {
  switch (act) {
    case Act::enter:
      return "Enter";
    case Act::escape:
      return "Escape";
    case Act::close:
      return "close";
  }
  return "?";
}

const char* answer_name(int answer) {
  switch (answer) {
    case wxOK:
      return "OK";
    case wxYES:
      return "Yes";
    case wxNO:
      return "No";
    case wxCANCEL:
      return "Cancel";
  }
  return "none";
}

class MessageBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "message_box_test";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
    wxTheApp->CallOnInit();
    wxEventLoopBase::SetActive(new wxGUIEventLoop());
  }

  // Shows `box` modally; once it is shown, has the keyboard focus and its default
  // button holds the focus, `act` is done. A box still open after the bound is ended
  // with -1, which no answer is.
  static int answer(MessageBox& box, Act act) {
    const auto start = std::chrono::steady_clock::now();
    bool acted = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (std::chrono::steady_clock::now() - start > BOUND) {
        timer.Stop();
        box.EndModal(-1);
        return;
      }
      if (acted || !box.IsShown()) return;
      GdkWindow* window = gtk_widget_get_window(box.GetHandle());
      if (!box.IsActive()) {
        // No window manager hands the focus to a new window here.
        if (window != nullptr) gdk_window_focus(window, GDK_CURRENT_TIME);
        return;
      }
      if (wxWindow::FindFocus() != box.FindWindow(box.GetAffirmativeId())) return;
      acted = true;
      wxUIActionSimulator keys;
      switch (act) {
        case Act::enter:
          keys.Char(WXK_RETURN);
          break;
        case Act::escape:
          keys.Char(WXK_ESCAPE);
          break;
        case Act::close:
          box.Close();
          break;
      }
    });
    timer.Start(20);
    const int given = box.ask();
    timer.Stop();
    return acted ? given : -1;
  }
};

TEST_F(MessageBoxTest, EachSetOfButtonsGivesTheAnswerItsCallersExpect) {
  struct Case {
    BoxButtons buttons;
    Act act;
    int expected;
  };
  // Enter presses the default button, the affirmative one; Escape and the close
  // button take the answer that changes nothing.
  const Case cases[] = {
      {BoxButtons::ok, Act::enter, wxOK},
      {BoxButtons::ok, Act::escape, wxOK},
      {BoxButtons::ok, Act::close, wxOK},
      {BoxButtons::ok_cancel, Act::enter, wxOK},
      {BoxButtons::ok_cancel, Act::escape, wxCANCEL},
      {BoxButtons::ok_cancel, Act::close, wxCANCEL},
      {BoxButtons::yes_no, Act::enter, wxYES},
      {BoxButtons::yes_no, Act::escape, wxNO},
      {BoxButtons::yes_no, Act::close, wxNO},
      {BoxButtons::yes_no_cancel, Act::enter, wxYES},
      {BoxButtons::yes_no_cancel, Act::escape, wxCANCEL},
      {BoxButtons::yes_no_cancel, Act::close, wxCANCEL},
  };
  for (const Case& c : cases) {
    MessageBox box(nullptr, "Title", "Message", BoxKind::question, c.buttons, nullptr);
    const int given = answer(box, c.act);
    EXPECT_EQ(answer_name(given), std::string(answer_name(c.expected)))
        << "buttons " << static_cast<int>(c.buttons) << ", " << act_name(c.act);
  }
}

TEST_F(MessageBoxTest, TheScreenReaderReadsAnAlertNamedByItsTitleAndDescribedByItsMessage) {
  std::string message = "Tom & Jerry could not be reached.";
  for (int i = 0; i < 40; ++i) message += " Try again later.";
  MessageBox box(nullptr, "Connection error", message, BoxKind::error, BoxButtons::ok, nullptr);
  AtkObject* accessible = gtk_widget_get_accessible(box.GetHandle());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_ALERT);
  EXPECT_EQ(std::string(atk_object_get_name(accessible)), "Connection error");
  EXPECT_EQ(std::string(atk_object_get_description(accessible)), message);
  EXPECT_EQ(box.kind(), BoxKind::error);
  // The text shown is the message as it stands (an ampersand is no mnemonic), with line
  // breaks where it wraps.
  std::string shown;
  for (wxWindow* child : box.GetChildren()) {
    if (auto* label = wxDynamicCast(child, wxStaticText)) shown = gtk_label_get_text(GTK_LABEL(label->GetHandle()));
  }
  EXPECT_NE(shown.find('\n'), std::string::npos);
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  EXPECT_EQ(shown, message);
  // A long message wraps: the box stays narrower than the message on one line.
  EXPECT_LT(box.GetSize().GetWidth(), 2 * MessageBox::WRAP_WIDTH);
  EXPECT_EQ(answer(box, Act::enter), wxOK);
}

}  // namespace
}  // namespace corvanta::ui
