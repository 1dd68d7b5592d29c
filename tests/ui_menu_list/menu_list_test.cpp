// The menu list in a real frame on the test session's X server. Keys are real X key
// events (wxUIActionSimulator, through XTest) that go through the toolkit like a
// player's; what was played is read from the audio engine's decision log, flushed by
// hand through a manual clock. Type-ahead reads a clock the test moves, so "typed
// quickly" and "after a pause" do not depend on how fast the machine is.
#include "client/audio/engine/sound_manager.hpp"
#include "client/core/json_text.hpp"
#include "client/menu/menu_rows.hpp"
#include "client/ui/menu_list.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvanta::ui {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// The frame owns the list and a text field after it (for Tab), and counts activations.
class OwnerFrame final : public wxFrame, public MenuActivationHandler {
 public:
  explicit OwnerFrame(audio::SoundManager* sounds) : wxFrame(nullptr, wxID_ANY, "menu list test") {
    auto* panel = new wxPanel(this);
    list = new MenuList(panel, sounds);
    after = new wxTextCtrl(panel, wxID_ANY);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(list, 1, wxEXPAND);
    column->Add(after, 0, wxEXPAND);
    panel->SetSizer(column);
    SetSize(400, 400);
  }
  void on_menu_activate() override { ++activations; }

  MenuList* list = nullptr;
  wxTextCtrl* after = nullptr;
  int activations = 0;
};

class MenuListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "ui_menu_list_test";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
    wxTheApp->CallOnInit();
    loop_ = new wxGUIEventLoop();
    wxEventLoopBase::SetActive(loop_);
  }

  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("corvanta-menu-list-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    log_path_ = folder_ / "audio.jsonl";
    fs::remove(log_path_);
    audio::SoundManagerOptions options;
    options.sounds_folder = fs::path(CORVANTA_BINARY_DIR) / "sounds";
    options.output.device = audio::OutputConfig::Device::manual;
    options.clock = clock_;
    options.decision_log = log_path_;
    sounds_ = std::make_unique<audio::SoundManager>(options);
    frame_ = new OwnerFrame(sounds_.get());
    list_ = frame_->list;
    list_->set_clock([this] { return now_; });
    for (wxWindow* control : {static_cast<wxWindow*>(list_), static_cast<wxWindow*>(frame_->after)}) {
      control->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& event) {
        ++key_ups_;
        event.Skip();
      });
    }
    frame_->Show();
    pump_until([this] { return gtk_widget_get_window(frame_->GetHandle()) != nullptr && frame_->IsShownOnScreen(); });
    gdk_window_focus(gtk_widget_get_window(frame_->GetHandle()), GDK_CURRENT_TIME);
    list_->SetFocus();
    pump_until([this] { return list_->HasFocus(); });
    pump_for(std::chrono::milliseconds(100));
  }

  void TearDown() override {
    frame_->Destroy();
    wxTheApp->ProcessIdle();  // deletes the frame before the engine it plays through
    pump_for(std::chrono::milliseconds(20));
    sounds_.reset();
    fs::remove_all(folder_);
  }

  static void pump_once() {
    loop_->YieldFor(wxEVT_CATEGORY_ALL);
    wxTheApp->ProcessPendingEvents();
  }

  template <typename Condition>
  static bool pump_until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = steady_clock::now() + limit;
    while (!condition()) {
      if (steady_clock::now() > deadline) return false;
      pump_once();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  static void pump_for(std::chrono::milliseconds span) {
    const auto deadline = steady_clock::now() + span;
    while (steady_clock::now() < deadline) {
      pump_once();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Presses and releases one key as the X server delivers it, and waits until the
  // toolkit has handled its release (so its press, and what that posted, is done).
  void key(int code, int modifiers = wxMOD_NONE) {
    const int before = key_ups_;
    wxUIActionSimulator().Char(code, modifiers);
    ASSERT_TRUE(pump_until([&] { return key_ups_ > before; })) << "key " << code << " never arrived";
    pump_for(std::chrono::milliseconds(10));
  }

  // Typed `text` as one quick burst (no time passes between the keys).
  void type_quickly(const std::string& text) {
    for (char ch : text) key(ch);
  }

  void pause() { now_ += 1.0; }

  void show(const std::vector<std::string>& texts, int selected = 0,
            const std::vector<std::optional<std::string>>& sounds = {}) {
    menu::MenuRows rows;
    rows.texts = texts;
    rows.ids.assign(texts.size(), Json());
    rows.sounds = sounds;
    list_->show_menu(rows, {}, false, Json(selected), false);
    played();  // what came before does not count
  }

  // Assets started since the last call, in order.
  std::vector<std::string> played() {
    sounds_->run_due();
    std::vector<std::string> assets;
    std::ifstream in(log_path_);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
      if (number++ < log_lines_read_) continue;
      std::optional<Json> record = json_text::parse(line);
      if (record && values::string_or(*record, "event") == "play")
        assets.push_back(values::string_or(*record, "asset"));
    }
    log_lines_read_ = number;
    return assets;
  }

  int selection() const { return list_->GetSelection(); }

  static inline wxGUIEventLoop* loop_ = nullptr;
  std::shared_ptr<audio::ManualClock> clock_ = std::make_shared<audio::ManualClock>();
  fs::path folder_;
  fs::path log_path_;
  std::size_t log_lines_read_ = 0;
  std::unique_ptr<audio::SoundManager> sounds_;
  OwnerFrame* frame_ = nullptr;
  MenuList* list_ = nullptr;
  double now_ = 100.0;
  int key_ups_ = 0;
};

using Sounds = std::vector<std::string>;
const std::string kClick = "menuclick.ogg";

TEST_F(MenuListTest, TypeAheadReachesVietnameseRowsFromPlainLetters) {
  show({"Ba", "Bà Rịa", "Cà phê", "Đà Lạt"});
  key('D');
  EXPECT_EQ(selection(), 3);
  EXPECT_EQ(played(), Sounds{kClick});
  pause();
  key('C');
  EXPECT_EQ(selection(), 2);
  list_->select_row(0);
  pause();
  key('B');
  EXPECT_EQ(selection(), 1) << "the next row that begins with b";
  EXPECT_EQ(played(), (Sounds{kClick, kClick}));
  key('A');  // within the pause: "ba" still matches the selected row
  EXPECT_EQ(selection(), 1);
  EXPECT_EQ(played(), Sounds{});
  EXPECT_EQ(list_->search_buffer(), "ba");
}

TEST_F(MenuListTest, TypeAheadOnSpanishRowsWrapsAndRefines) {
  struct Step {
    bool pause_first;
    int key;
    int expected;
  };
  show({"Él sabe", "Año nuevo", "Ñandú", "Árbol", "apricot"});
  const Step steps[] = {
      {true, 'N', 2},                   // Ñ folds to n
      {true, 'A', 3},                   // the next row after Ñandú that begins with a
      {true, 'A', 4},  {true, 'A', 1},  // wraps to the first row with a
      {false, 'N', 1},                  // "an" keeps Año nuevo
      {true, 'E', 0},
  };
  for (const Step& step : steps) {
    if (step.pause_first) pause();
    key(step.key);
    EXPECT_EQ(selection(), step.expected) << "after " << static_cast<char>(step.key);
  }
}

TEST_F(MenuListTest, SearchThatMatchesNothingKeepsTheRowAndExtendsTheBuffer) {
  show({"alpha", "apple", "apricot"});
  key('Z');
  EXPECT_EQ(selection(), 0);
  key('A');
  EXPECT_EQ(selection(), 0);
  EXPECT_EQ(list_->search_buffer(), "za");
  EXPECT_EQ(played(), Sounds{});
  pause();
  type_quickly("apr");
  EXPECT_EQ(selection(), 2);
  EXPECT_EQ(played(), (Sounds{kClick, kClick})) << "a moves to apple, p stays, r moves to apricot";
}

TEST_F(MenuListTest, ArrowsAndTheListsOwnKeysPlayTheRowSoundOrTheClick) {
  show({"one", "two", "three", "four"}, 0, {std::nullopt, std::string("notify.ogg"), std::string(), std::nullopt});
  struct Step {
    int key;
    int expected;
    std::string sound;
  };
  const Step steps[] = {
      {WXK_DOWN, 1, "notify.ogg"}, {WXK_DOWN, 2, kClick}, {WXK_UP, 1, "notify.ogg"},
      {WXK_END, 3, kClick},        {WXK_HOME, 0, kClick},
  };
  for (const Step& step : steps) {
    key(step.key);
    EXPECT_EQ(selection(), step.expected) << "key " << step.key;
    EXPECT_EQ(played(), Sounds{step.sound}) << "key " << step.key;
  }
}

TEST_F(MenuListTest, ArrowsStartFromTheRowThatTypeAheadOrTheProgramSelected) {
  show({"alpha", "beta", "gamma", "delta"});
  key('G');
  key(WXK_DOWN);
  EXPECT_EQ(selection(), 3);
  list_->select_row(0);
  key(WXK_DOWN);
  EXPECT_EQ(selection(), 1);
}

TEST_F(MenuListTest, RowSoundPlaysOnTypeAheadAndGridMoves) {
  show({"a1", "b1", "c1", "d1"}, 0, {std::nullopt, std::string("chat.ogg"), std::nullopt, std::string("notify.ogg")});
  key('B');
  EXPECT_EQ(played(), Sounds{"chat.ogg"});
  list_->enable_grid_mode(true, 2);
  key(WXK_DOWN);
  EXPECT_EQ(selection(), 3);
  EXPECT_EQ(played(), Sounds{"notify.ogg"});
}

TEST_F(MenuListTest, GridMovesStayOnTheirLineAndInsideTheList) {
  struct Case {
    int start;
    int key;
    int expected;  // the start again: nothing happens and nothing plays
  };
  const Case cases[] = {
      {4, WXK_DOWN, 4}, {3, WXK_DOWN, 6}, {2, WXK_RIGHT, 2}, {6, WXK_RIGHT, 6}, {3, WXK_LEFT, 3},
      {6, WXK_UP, 3},   {4, WXK_LEFT, 3}, {4, WXK_RIGHT, 5}, {1, WXK_UP, 1},
  };
  show({"r0", "r1", "r2", "r3", "r4", "r5", "r6"});
  list_->enable_grid_mode(true, 3);
  for (const Case& c : cases) {
    list_->select_row(static_cast<std::size_t>(c.start));
    key(c.key);
    EXPECT_EQ(selection(), c.expected) << "from " << c.start << " key " << c.key;
    EXPECT_EQ(played().size(), c.expected == c.start ? 0U : 1U) << "from " << c.start << " key " << c.key;
  }
}

TEST_F(MenuListTest, GridWidthBelowOneMovesByOneRow) {
  show({"r0", "r1", "r2"});
  for (long long width : {0LL, -4LL}) {
    list_->enable_grid_mode(true, width);
    EXPECT_EQ(list_->grid_width(), 1);
    list_->select_row(1);
    key(WXK_DOWN);
    EXPECT_EQ(selection(), 2);
    key(WXK_LEFT);
    key(WXK_RIGHT);
    EXPECT_EQ(selection(), 2);
    key(WXK_UP);
    EXPECT_EQ(selection(), 1);
    played();
  }
}

TEST_F(MenuListTest, TheOnlyRowIsRepeatedOutsideGridModeOnly) {
  show({"only"}, 0, {std::string("notify.ogg")});
  key(WXK_DOWN);
  key(WXK_UP);
  EXPECT_EQ(selection(), 0);
  EXPECT_EQ(played(), (Sounds{"notify.ogg", "notify.ogg"}));
  list_->enable_grid_mode(true, 1);
  key(WXK_DOWN);
  key(WXK_UP);
  EXPECT_EQ(selection(), 0);
  EXPECT_EQ(played(), Sounds{});
}

TEST_F(MenuListTest, WithoutTypeAheadLettersDigitsAndSpaceAreSwallowed) {
  show({"alpha", "beta", "1 two"});
  list_->enable_multiletter_navigation(false);
  for (int code : {int{'B'}, int{'1'}, static_cast<int>(WXK_SPACE)}) key(code);
  EXPECT_EQ(selection(), 0);
  EXPECT_EQ(list_->search_buffer(), "");
  EXPECT_EQ(played(), Sounds{});
}

TEST_F(MenuListTest, AltLetterIsNoSearchKey) {
  show({"alpha", "beta"});
  key('B', wxMOD_ALT);
  EXPECT_EQ(selection(), 0);
  EXPECT_EQ(list_->search_buffer(), "");
}

TEST_F(MenuListTest, EnterAndDoubleClickActivateExactlyOnce) {
  show({"first", "second"});
  key(WXK_RETURN);
  EXPECT_EQ(frame_->activations, 1);
  EXPECT_EQ(played(), Sounds{"menuenter.ogg"});
  key(WXK_RETURN, wxMOD_CONTROL);  // not an activation of the list
  EXPECT_EQ(frame_->activations, 1);

  wxUIActionSimulator mouse;
  mouse.MouseMove(list_->ClientToScreen(wxPoint(12, 6)));
  pump_for(std::chrono::milliseconds(50));
  mouse.MouseDblClick();
  ASSERT_TRUE(pump_until([this] { return frame_->activations > 1; }));
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(frame_->activations, 2);
  Sounds after_click = played();
  EXPECT_EQ(std::count(after_click.begin(), after_click.end(), "menuenter.ogg"), 1);
}

TEST_F(MenuListTest, EnterOnAnEmptyListStillSoundsAndReports) {
  show({});
  key(WXK_RETURN);
  EXPECT_EQ(frame_->activations, 1);
  EXPECT_EQ(played(), Sounds{"menuenter.ogg"});
}

TEST_F(MenuListTest, TabAndShiftTabMoveTheFocus) {
  show({"first", "second"});
  key(WXK_TAB);
  EXPECT_TRUE(pump_until([this] { return frame_->after->HasFocus(); }));
  EXPECT_EQ(selection(), 0);
  key(WXK_TAB, wxMOD_SHIFT);
  EXPECT_TRUE(pump_until([this] { return list_->HasFocus(); }));
}

TEST_F(MenuListTest, AnArrivingMenuSelectsByProgramWithoutASound) {
  menu::MenuRows rows = menu::read_menu_rows(json_text::parse(R"([{"text":"A","id":"a"},{"text":"B","id":"b"},
      {"text":"C","id":"c","sound":"notify.ogg"}])")
                                                 .value());
  list_->show_menu(rows, {}, false, Json(), true);
  list_->select_row(1);
  menu::MenuRows refreshed = menu::read_menu_rows(json_text::parse(R"([{"text":"A","id":"a"},
      {"text":"C","id":"c","sound":"notify.ogg"}])")
                                                      .value());
  list_->show_menu(refreshed, rows.ids, true, Json(), true);
  pump_for(std::chrono::milliseconds(50));
  EXPECT_EQ(list_->row_texts(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(selection(), 1) << "the next surviving row";
  EXPECT_EQ(list_->row_sound(1), "notify.ogg");
  EXPECT_EQ(list_->row_sound(0), "");
  EXPECT_EQ(played(), Sounds{});
  key(WXK_UP);
  EXPECT_EQ(selection(), 0) << "the keyboard starts from the row the refresh selected";
}

}  // namespace
}  // namespace corvanta::ui
