// The real main window's menus and history: menu packets, buffer and message moves,
// the muted set kept in preferences.json across windows, and the chat mute options, called
// as the keys will call them and through packets. The window connects to a loopback
// port where nothing listens, so it stays in its silent reconnect while a test runs.
// What was said is read from the speech log of the real speech output.
#include "client/config/config_manager.hpp"
#include "client/core/json_text.hpp"
#include "client/l10n/localization.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/wx_ui_dispatcher.hpp"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvanta {
namespace {

namespace fs = std::filesystem;

struct Spoken {
  std::string text;
  bool interrupt;
  bool operator==(const Spoken&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Spoken& line) {
  return out << "{" << line.text << (line.interrupt ? ", interrupting}" : "}");
}

std::vector<Spoken> said(std::initializer_list<Spoken> lines) { return lines; }

class WindowPlayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "window_play_test";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
    wxTheApp->CallOnInit();
    wxEventLoopBase::SetActive(new wxGUIEventLoop());
    Localization::init("en", fs::path(CORVANTA_SOURCE_DIR) / "locales");
  }

  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("corvanta-window-play-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "appdata");
    ::setenv("APPDATA", (folder_ / "appdata").c_str(), 1);
    ::setenv("CORVANTA_SPEECH_LOG", (folder_ / "speech.jsonl").c_str(), 1);
  }

  void TearDown() override {
    close_window();
    fs::remove_all(folder_);
  }

  MainWindow& open_window(std::shared_ptr<ConfigManager> store = nullptr, const std::string& server_id = {}) {
    close_window();
    Credentials credentials;
    credentials.username = "kim";
    credentials.server_url = "ws://127.0.0.1:9";  // the discard port: nothing answers
    credentials.server_id = server_id;
    credentials.config_manager = std::move(store);
    window_ = new MainWindow(credentials, ui::application_dispatcher(), std::make_shared<WindowOutcome>());
    window_->Show();
    pump();
    spoken();  // the connection's own lines do not count
    return *window_;
  }

  void close_window() {
    if (window_ == nullptr) return;
    window_->Destroy();
    wxTheApp->ProcessIdle();
    window_ = nullptr;
  }

  static void pump() {
    for (int i = 0; i < 5; ++i) {
      wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_ALL);
      wxTheApp->ProcessPendingEvents();
    }
  }

  // Lines spoken since the last call.
  std::vector<Spoken> spoken() {
    std::vector<Spoken> lines;
    std::ifstream in(folder_ / "speech.jsonl");
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
      if (number++ < speech_read_) continue;
      if (auto record = json_text::parse(line)) {
        lines.push_back({values::string_or(*record, "text"), values::flag(*record, "interrupt", false)});
      }
    }
    speech_read_ = number;
    return lines;
  }

  std::string history() const { return window_->history_text().GetValue().utf8_string(); }
  fs::path preferences() const { return folder_ / "appdata" / "Bramblecote" / "Corvanta" / "preferences.json"; }

  Json preferences_file() const {
    std::ifstream in(preferences());
    std::stringstream content;
    content << in.rdbuf();
    return json_text::parse(content.str()).value_or(Json());
  }

  void say(const std::string& text, const std::string& buffer) {
    window_->on_server_speak(Json{{"type", "speak"}, {"text", text}, {"buffer", buffer}});
  }

  fs::path folder_;
  MainWindow* window_ = nullptr;
  std::size_t speech_read_ = 0;
};

TEST_F(WindowPlayTest, BufferMovesRefillTheHistoryAndAnnounceTheBuffer) {
  MainWindow& window = open_window();
  say("to the table", "chats");
  say("a new buffer", "events");
  EXPECT_EQ(spoken(), (said({{"to the table", false}, {"a new buffer", false}})));

  window.on_last_buffer();
  EXPECT_EQ(spoken(), said({{"events, 1 message", true}}));
  EXPECT_EQ(history(), "a new buffer\n");
  window.on_next_buffer();  // at the end: the same buffer again
  window.on_prev_buffer();
  // misc holds the connection's two progress lines.
  EXPECT_EQ(spoken(), (said({{"events, 1 message", true}, {"Miscellaneous, 2 messages", true}})));
  EXPECT_EQ(history(), "Connecting to ws://127.0.0.1:9...\nConnecting as kim...\n");
  window.on_first_buffer();
  window.on_next_buffer();
  EXPECT_EQ(spoken(), (said({{"All, 4 messages", true}, {"Chat, 1 message", true}})));
  EXPECT_EQ(history(), "to the table\n");

  // Viewing chat, a game message is spoken but not shown.
  say("the dice roll", "game");
  EXPECT_EQ(spoken(), said({{"the dice roll", false}}));
  EXPECT_EQ(history(), "to the table\n");
}

// Each buffer has a history control of its own that a move puts on screen: what it
// shows must be what refilling it would show, and while viewed, the live rule.
TEST_F(WindowPlayTest, EachBufferShowsItsWholeTextAfterAMoveAndTheLiveRuleWhileViewed) {
  MainWindow& window = open_window();
  const std::string before = history();  // the connection's own lines, in "all"
  window.on_next_buffer();               // chat
  window.on_buffer_mute_toggle();
  EXPECT_EQ(history(), "") << "a muted buffer shows nothing";
  window.on_first_buffer();
  say("muted chat", "chat");
  say("a game line", "game");
  EXPECT_EQ(history(), before + "a game line\n") << "a line of a muted buffer is not appended while viewed";
  window.on_next_buffer();
  window.on_first_buffer();
  EXPECT_EQ(history(), before + "muted chat\na game line\n") << "a refill shows every stored message";
  window.on_next_buffer();
  window.on_buffer_mute_toggle();  // chat again
  EXPECT_EQ(history(), "muted chat\n");
  say("viewing chat", "chat");
  say("another game line", "game");
  EXPECT_EQ(history(), "muted chat\nviewing chat\n");
  window.on_first_buffer();
  const std::string all = before + "muted chat\na game line\nviewing chat\nanother game line\n";
  EXPECT_EQ(history(), all);
  window.on_buffer_mute_toggle();  // all
  EXPECT_EQ(history(), "");
  window.on_next_buffer();
  EXPECT_EQ(history(), "") << "with all muted every buffer shows nothing";
  window.on_first_buffer();
  window.on_buffer_mute_toggle();
  EXPECT_EQ(history(), all);

  // A player reading in the history is not moved by a line that arrives.
  wxTextCtrl& shown = const_cast<wxTextCtrl&>(window.history_text());
  shown.SetInsertionPoint(3);
  say("one more", "game");
  EXPECT_EQ(window.history_text().GetInsertionPoint(), 3);
  EXPECT_EQ(history(), all + "one more\n");
}

TEST_F(WindowPlayTest, MessageMovesReadByPositionFromTheNewest) {
  MainWindow& window = open_window();
  for (int i = 1; i <= 10; ++i) say("chat " + std::to_string(i), "chat");
  window.on_next_buffer();  // chat
  spoken();
  for (int i = 0; i < 3; ++i) window.on_older_message();
  EXPECT_EQ(spoken().back(), (Spoken{"chat 7", true}));
  say("chat 11", "chat");
  say("chat 12", "chat");
  window.on_newer_message();
  EXPECT_EQ(spoken().back(), (Spoken{"chat 10", true})) << "the third newest of twelve";
  window.on_newest_message();
  window.on_newest_message();
  EXPECT_EQ(spoken().back(), (Spoken{"chat 12", true}));
  window.on_next_buffer();  // game, empty
  spoken();
  window.on_oldest_message();
  EXPECT_EQ(spoken(), said({{"No messages.", true}}));
}

TEST_F(WindowPlayTest, MutingTheViewedBufferIsKeptInPreferencesForTheNextWindow) {
  fs::create_directories(preferences().parent_path());
  std::ofstream(preferences()) << R"({"theme": "dark", "muted_buffers": []})";
  MainWindow& window = open_window();
  say("before muting", "misc");
  for (int i = 0; i < 4; ++i) window.on_next_buffer();  // misc
  spoken();
  window.on_buffer_mute_toggle();
  EXPECT_EQ(spoken(), said({{"Miscellaneous muted", true}}));
  EXPECT_EQ(history(), "");
  say("while muted", "misc");
  EXPECT_EQ(spoken(), said({}));
  EXPECT_EQ(preferences_file(), Json::parse(R"({"theme": "dark", "muted_buffers": ["misc"]})"));

  MainWindow& next = open_window();
  EXPECT_TRUE(next.buffer_system().is_muted("misc"));
  say("in the next window", "misc");
  EXPECT_EQ(spoken(), said({}));
  for (int i = 0; i < 4; ++i) next.on_next_buffer();
  EXPECT_EQ(spoken().back(), (Spoken{"Miscellaneous (muted), 3 messages", true}));
  EXPECT_EQ(history(), "");
  next.on_buffer_mute_toggle();
  EXPECT_EQ(spoken(), said({{"Miscellaneous unmuted", true}}));
  EXPECT_EQ(history(), "Connecting to ws://127.0.0.1:9...\nConnecting as kim...\nin the next window\n");
  EXPECT_EQ(preferences_file(), Json::parse(R"({"theme": "dark", "muted_buffers": []})"));
}

TEST_F(WindowPlayTest, ChatPacketsSoundFormatAndStayQuietWhenSilent) {
  MainWindow& window = open_window();
  struct Case {
    Json packet;
    std::string text;
    bool spoken;
  };
  const Case cases[] = {
      {{{"convo", "global"}, {"sender", "Robin"}, {"message", "hi"}}, "Robin says globally: hi", true},
      {{{"convo", "announcement"}, {"message", "Server restart"}}, "Announcement: Server restart", true},
      {{{"sender", "Kim"}, {"message", "gg"}}, "Kim: gg", true},
      {{{"convo", "global"}, {"sender", "Ana"}, {"message", "shh"}, {"silent", true}}, "Ana says globally: shh", false},
  };
  std::string shown = history();  // the connection's progress lines
  for (const Case& c : cases) {
    Json packet = c.packet;
    packet["type"] = "chat";
    window.on_receive_chat(packet);
    shown += c.text + "\n";
    EXPECT_EQ(spoken(), c.spoken ? said({{c.text, false}}) : said({})) << c.text;
  }
  EXPECT_EQ(history(), shown);
  EXPECT_EQ(window.buffer_system().messages("chat").size(), 4U);
}

TEST_F(WindowPlayTest, ChatMuteTogglesNeedAServerProfile) {
  MainWindow& window = open_window();
  window.on_toggle_table_chat();
  window.on_toggle_global_chat();
  EXPECT_EQ(spoken(), said({}));
}

TEST_F(WindowPlayTest, ChatMuteTogglesFlipTheStoredOptionAndSayIt) {
  auto store = std::make_shared<ConfigManager>(folder_ / "settings");
  const std::string server = store->add_server("Local", "127.0.0.1", "9");
  store->set_last_server(server);
  MainWindow& window = open_window(store, server);
  window.on_toggle_table_chat();
  window.on_toggle_global_chat();
  window.on_toggle_table_chat();
  EXPECT_EQ(spoken(),
            (said({{"Table chat muted", false}, {"Global chat muted", false}, {"Table chat unmuted", false}})));
  const Json social = values::member(store->get_client_options(), "social");
  EXPECT_EQ(values::member(social, "mute_table_chat"), false);
  EXPECT_EQ(values::member(social, "mute_global_chat"), true);
  EXPECT_EQ(values::member(values::member(window.client_options(), "social"), "mute_global_chat"), true);
}

TEST_F(WindowPlayTest, MenuPacketsRefreshInPlaceAndKeepTheMenusSettings) {
  MainWindow& window = open_window();
  ui::MenuList& list = window.menu_list();
  auto menu = [&](const char* json) { window.on_server_menu(Json::parse(json)); };
  menu(R"({"type": "menu", "menu_id": "m", "escape_behavior": "select_last_option", "multiletter_enabled": false,
           "grid_enabled": true, "grid_width": 2,
           "items": [{"text": "A", "id": "a"}, {"text": "B", "id": "b", "sound": "chat.ogg"}, "C"]})");
  EXPECT_EQ(list.row_texts(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(list.GetSelection(), 0);
  EXPECT_EQ(list.row_sound(1), "chat.ogg");
  EXPECT_EQ(window.escape_behavior(), keys::EscapeBehavior::select_last_option);
  EXPECT_FALSE(window.multiletter_enabled());
  EXPECT_FALSE(list.multiletter_enabled());
  EXPECT_TRUE(list.grid_enabled());
  EXPECT_EQ(list.grid_width(), 2);

  // The same menu again: in place; what it leaves out stays, except the grid.
  list.select_row(1);
  menu(R"({"type": "menu", "menu_id": "m", "items": [{"text": "A", "id": "a"}, "C", {"text": "D", "id": "d"}]})");
  EXPECT_EQ(list.row_texts(), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(list.GetSelection(), 0) << "b is gone and no row after it has an id: a, the nearest before it";
  EXPECT_EQ(list.row_sound(1), "");
  EXPECT_EQ(window.escape_behavior(), keys::EscapeBehavior::select_last_option);
  EXPECT_FALSE(window.multiletter_enabled());
  EXPECT_FALSE(list.grid_enabled());
  EXPECT_EQ(list.grid_width(), 1);

  // Another menu: rebuilt, settings back to their defaults, selection_id or position.
  menu(R"({"type": "menu", "menu_id": "n", "selection_id": "z", "items": [{"text": "x", "id": "x"},
           {"text": "y", "id": "y"}, {"text": "z", "id": "z"}]})");
  EXPECT_EQ(list.GetSelection(), 2);
  EXPECT_EQ(window.escape_behavior(), keys::EscapeBehavior::keybind);
  EXPECT_TRUE(window.multiletter_enabled());
  menu(R"({"type": "menu", "menu_id": "o", "position": 7, "items": ["1", "2", "3", "4", "5"]})");
  EXPECT_EQ(list.GetSelection(), 4);
  menu(R"({"type": "menu", "menu_id": "o", "position": "2", "items": ["1", "2", "3", "4", "5"]})");
  EXPECT_EQ(list.GetSelection(), 4) << "a position that is no integer is ignored";

  // In edit mode a menu is lost entirely, its id included.
  window.switch_to_edit_mode("Name?");
  menu(R"({"type": "menu", "menu_id": "p", "items": ["lost"]})");
  window.switch_to_list_mode();
  EXPECT_EQ(window.current_menu_id(), "o");
  EXPECT_EQ(list.GetCount(), 5U);

  menu(R"({"type": "menu", "menu_id": "o", "items": []})");
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetSelection(), wxNOT_FOUND);
}

}  // namespace
}  // namespace corvanta
