#include "client/session/connection_supervisor.hpp"

#include "client/config/config_manager.hpp"
#include "client/l10n/localization.hpp"
#include "client/session/login_failure.hpp"

#include "tests/config/memory_credential_store.hpp"
#include "tests/config/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

using corvanta::Json;
using namespace corvanta;

namespace {

// Virtual time: timers and the wall clock advance together, and due tasks run in
// time order, so every delay of the supervision is checked exactly.
class VirtualTime final : public SessionTimers, public WallClock {
 public:
  void after(std::chrono::milliseconds delay, std::function<void()> task) override {
    due_.emplace(now_ms_ + delay.count(), std::move(task));
  }
  double now_seconds() const override { return 1000.0 + static_cast<double>(now_ms_) / 1000.0; }
  void advance_to(long long ms) {
    while (!due_.empty() && due_.begin()->first <= ms) {
      auto node = due_.extract(due_.begin());
      now_ms_ = node.key();
      node.mapped()();
    }
    now_ms_ = ms;
  }
  long long now_ms() const { return now_ms_; }

 private:
  long long now_ms_ = 0;
  std::multimap<long long, std::function<void()>> due_;
};

class RecordingHost final : public SessionHost {
 public:
  explicit RecordingHost(VirtualTime& time) : time_(time) {}

  bool connect(const std::string&, const std::string&, const std::string&, const std::string&) override {
    connects.push_back(time_.now_ms());
    return connect_result;
  }
  void disconnect() override { ++disconnects; }
  bool is_connecting() const override { return connecting; }
  bool manager_connected() const override { return manager_is_connected; }
  bool has_managed_audio(std::string_view, std::string_view) override { return loop_playing; }
  void play_looping_music(std::string_view, std::string_view, std::string_view) override {
    loop_playing = true;
    ++loop_starts;
  }
  void stop_music(std::string_view, int fade) override {
    loop_playing = false;
    last_loop_fade = fade;
  }
  void stop_all(int fade) override { stop_all_fades.push_back(fade); }
  void set_music_volume(double v) override { music = v; }
  void set_sound_volume(double v) override { sound = v; }
  void set_ambience_volume(double v) override { ambience = v; }
  void add_history(const std::string& text) override { history.push_back(text); }
  void speak(const std::string& text, bool interrupt) override { spoken.emplace_back(text, interrupt); }
  void show_error_box(const std::string& title, const std::string& text) override {
    boxes.push_back(title + "|" + text);
    box_times.push_back(time_.now_ms());
  }
  void close_window() override { ++closes; }
  void destroy_and_exit() override { ++exits; }
  void exit_process_now() override { ++hard_exits; }
  void clear_ui() override { ++clears; }
  void apply_locale(const std::string& locale) override { locales.push_back(locale); }
  void reload_client_options() override {}
  void forget_menu_id() override { ++menu_forgotten; }
  void show_update_unavailable(const std::string& version) override { unavailable.push_back(version); }
  void prompt_update(const Json& info) override { prompts.push_back(info); }
  void check_sounds_update(const Json& info) override { sound_checks.push_back(info); }

  bool connect_result = true;
  bool connecting = false;
  bool manager_is_connected = false;
  bool loop_playing = false;
  int loop_starts = 0, last_loop_fade = -1, disconnects = 0, closes = 0, exits = 0, hard_exits = 0, clears = 0;
  int menu_forgotten = 0;
  double music = -1, sound = -1, ambience = -1;
  std::vector<long long> connects, box_times;
  std::vector<int> stop_all_fades;
  std::vector<std::string> history, boxes, locales, unavailable;
  std::vector<std::pair<std::string, bool>> spoken;
  std::vector<Json> prompts, sound_checks;

 private:
  VirtualTime& time_;
};

struct Fixture {
  VirtualTime time;
  RecordingHost host{time};
  Credentials credentials{"alice", "pw", "ws://localhost:9", "srv", "acc", nullptr};
  ConnectionSupervisor supervisor{host, time, time, credentials};
};

bool said(const RecordingHost& host, const std::string& text, bool interrupt) {
  for (const auto& [t, i] : host.spoken) {
    if (t == text && i == interrupt) return true;
  }
  return false;
}

TEST(ConnectionSupervisor, SilentReconnectTimeline) {
  Fixture f;
  f.supervisor.auto_connect();
  EXPECT_EQ(f.host.history, (std::vector<std::string>{"main-connecting-to", "main-connecting-as"}));
  f.host.connects.clear();
  f.supervisor.on_connection_lost();  // the server refused the first connection at t=0
  EXPECT_TRUE(said(f.host, "main-attempting-reconnect", true));
  EXPECT_EQ(f.host.stop_all_fades, (std::vector<int>{0}));
  f.time.advance_to(38999);
  EXPECT_EQ(f.host.connects, (std::vector<long long>{0, 3000, 9000, 21000}));
  EXPECT_TRUE(f.host.boxes.empty()) << "the 5-second check stays quiet during a reconnect";
  f.time.advance_to(39000);
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_EQ(f.host.boxes[0], "main-connection-error-title|main-connection-timeout\n\ncommon-app-closing");
  EXPECT_EQ(f.host.box_times[0], 39000);
  EXPECT_EQ(f.host.exits, 1);
  EXPECT_EQ(f.host.loop_starts, 1) << "the loop is never restarted while it plays";
}

TEST(ConnectionSupervisor, OutcomeCheckFindsTheConnectionOpen) {
  Fixture f;
  f.supervisor.auto_connect();
  f.supervisor.on_connection_lost();
  f.host.manager_is_connected = true;
  f.time.advance_to(1000);
  EXPECT_TRUE(said(f.host, "main-connected", true));
  EXPECT_FALSE(f.supervisor.is_reconnecting);
  EXPECT_TRUE(f.supervisor.connected);
  f.time.advance_to(60000);
  EXPECT_TRUE(f.host.boxes.empty());
}

TEST(ConnectionSupervisor, NoAnswerToAuthorizeTimesOutAfterFiveSeconds) {
  Fixture f;
  f.supervisor.auto_connect();
  f.time.advance_to(4999);
  EXPECT_TRUE(f.host.boxes.empty());
  f.time.advance_to(5000);
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_EQ(f.host.boxes[0], "main-connection-error-title|main-connection-timeout\n\ncommon-app-closing");
}

TEST(ConnectionSupervisor, ConnectThatCannotStartIsFatal) {
  Fixture f;
  f.host.connect_result = false;
  f.supervisor.auto_connect();
  ASSERT_EQ(f.host.boxes.size(), 1u);
  EXPECT_EQ(f.host.boxes[0], "main-connection-error-title|main-connection-failed\n\ncommon-app-closing");
}

TEST(ConnectionSupervisor, ServerRequestedReconnectEveryThreeSecondsThirtyOneAttempts) {
  Fixture f;
  f.supervisor.auto_connect();
  f.supervisor.on_authorize_success(Json::object());
  f.host.connects.clear();
  f.supervisor.on_server_disconnect(Json{{"reconnect", true}, {"reason", "ignored"}});
  f.supervisor.connected = false;  // the old connection went away meanwhile
  f.supervisor.on_connection_lost();
  EXPECT_TRUE(said(f.host, "main-reconnecting-in-3s", false));
  f.time.advance_to(3000);
  EXPECT_TRUE(said(f.host, "main-reconnecting", false));
  // Thirty connects three seconds apart; the thirty-first attempt, three seconds after
  // the last, gives up.
  f.time.advance_to(92999);
  ASSERT_EQ(f.host.connects.size(), 30u);
  for (std::size_t i = 0; i < f.host.connects.size(); ++i) {
    EXPECT_EQ(f.host.connects[i], 3000 * static_cast<long long>(i + 1)) << "connect " << i + 1;
  }
  EXPECT_FALSE(said(f.host, "main-reconnect-failed", false));
  EXPECT_EQ(f.host.closes, 0);
  f.time.advance_to(93000);
  EXPECT_TRUE(said(f.host, "main-reconnect-failed", false));
  EXPECT_EQ(f.host.closes, 1);
  f.time.advance_to(200000);
  EXPECT_EQ(f.host.connects.size(), 30u);
  EXPECT_EQ(f.host.closes, 1);
  EXPECT_TRUE(f.host.boxes.empty());
}

TEST(ConnectionSupervisor, ServerReconnectEndsWhenTheOldConnectionStillStands) {
  Fixture f;
  f.supervisor.on_authorize_success(Json::object());
  f.supervisor.on_server_disconnect(Json{{"reconnect", true}});
  f.time.advance_to(3000);
  EXPECT_FALSE(f.supervisor.expecting_reconnect);
  EXPECT_TRUE(f.host.connects.empty());
  f.supervisor.connected = false;
  f.supervisor.on_connection_lost();  // when it finally drops: a silent reconnect
  EXPECT_TRUE(f.supervisor.is_reconnecting);
}

TEST(ConnectionSupervisor, DisconnectReasons) {
  {
    Fixture f;
    f.supervisor.on_server_disconnect(Json{{"reason", "exit"}});
    EXPECT_TRUE(said(f.host, "goodbye", true));
    f.supervisor.on_connection_lost();  // the last second's close is not acted on
    f.time.advance_to(999);
    EXPECT_EQ(f.host.exits, 0);
    f.time.advance_to(1000);
    EXPECT_EQ(f.host.exits, 1);
    EXPECT_TRUE(f.host.boxes.empty());
    EXPECT_FALSE(f.supervisor.disconnect_reason.has_value());
  }
  {
    Fixture f;
    f.supervisor.on_server_disconnect(Json{{"reason", "logged-out"}});
    EXPECT_FALSE(said(f.host, "main-disconnected", false));
    EXPECT_TRUE(said(f.host, "logged-out", false));
    EXPECT_EQ(f.host.boxes.at(0), "main-connection-error-title|main-disconnected\n\nlogged-out\n\ncommon-app-closing");
  }
  {
    Fixture f;
    f.supervisor.on_server_disconnect(Json{{"reason", "Server restarting"}});
    EXPECT_TRUE(said(f.host, "main-disconnected", false));
    EXPECT_TRUE(said(f.host, "Server restarting", false));
    EXPECT_EQ(f.host.stop_all_fades, (std::vector<int>{800}));
  }
  {
    Fixture f;
    f.supervisor.on_force_exit(Json::object());
    f.time.advance_to(1000);
    EXPECT_EQ(f.host.hard_exits, 1);
  }
}

TEST(ConnectionSupervisor, RejectedLoginAlwaysBringsTheDialogBack) {
  Fixture f;
  f.supervisor.auto_connect();
  f.supervisor.on_login_failed(Json{{"reason", "wrong_password"}});
  f.supervisor.on_connection_lost();  // the server's close arrives before the window is gone
  f.time.advance_to(10000);
  EXPECT_TRUE(f.host.boxes.empty());
  EXPECT_EQ(f.host.closes, 1);
  EXPECT_EQ(f.host.exits, 0);
  EXPECT_EQ(f.supervisor.disconnect_reason, "auth-error-wrong-password auth-auto-login-disabled");

  Fixture g;
  g.supervisor.on_login_failed(Json{{"reason", "rate_limit"}});
  EXPECT_EQ(g.supervisor.disconnect_reason, "auth-error-rate-limit");
  Fixture h;
  h.supervisor.on_login_failed(Json{{"reason", 5}});
  EXPECT_EQ(h.supervisor.disconnect_reason, "login-info-failed");
}

// Once the window is closed (a rejected login, an exhausted reconnect, the player),
// neither the timers still pending nor a late connection loss may reach the
// connection or the speakers again.
TEST(ConnectionSupervisor, PendingTimersDoNothingOnceTheWindowIsClosed) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> close;
  };
  const Case cases[] = {
      {"login rejected during a server reconnect",
       [](Fixture& f) {
         f.supervisor.on_login_failed(Json{{"reason", "wrong_password"}});
       }},
      {"the player closes the window", [](Fixture& f) { f.supervisor.on_close(); }},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.supervisor.on_authorize_success(Json::object());
    f.supervisor.on_server_disconnect(Json{{"reconnect", true}});
    f.supervisor.connected = false;  // the old connection went away
    f.supervisor.on_connection_lost();
    f.time.advance_to(3000);  // first attempt
    ASSERT_EQ(f.host.connects.size(), 1u) << c.name;
    c.close(f);
    const auto spoken = f.host.spoken.size();
    const auto history = f.host.history.size();
    const int loops = f.host.loop_starts;
    f.host.manager_is_connected = false;
    f.supervisor.on_connection_lost();  // the connection's end arrives after the close
    f.time.advance_to(200000);
    EXPECT_EQ(f.host.connects.size(), 1u) << c.name;
    EXPECT_EQ(f.host.spoken.size(), spoken) << c.name;
    EXPECT_EQ(f.host.history.size(), history) << c.name;
    EXPECT_EQ(f.host.loop_starts, loops) << c.name;
    EXPECT_TRUE(f.host.boxes.empty()) << c.name;
  }
}

TEST(ConnectionSupervisor, ConnectionLossAfterThePlayerClosedTheWindowIsIgnored) {
  Fixture f;
  f.supervisor.auto_connect();
  f.supervisor.on_authorize_success(Json::object());
  f.host.connects.clear();
  f.supervisor.on_close();
  f.supervisor.on_connection_lost();
  f.time.advance_to(60000);
  EXPECT_TRUE(f.host.connects.empty());
  EXPECT_FALSE(said(f.host, "main-attempting-reconnect", true));
  EXPECT_TRUE(f.host.boxes.empty());
}

// A server-requested reconnect whose wait ends while the program is already ending
// (a forced exit came meanwhile) announces nothing.
TEST(ConnectionSupervisor, ServerReconnectWaitEndingAfterAForcedExitIsSilent) {
  Fixture f;
  f.supervisor.on_authorize_success(Json::object());
  f.supervisor.on_server_disconnect(Json{{"reconnect", true}});
  f.supervisor.on_force_exit(Json::object());
  f.time.advance_to(5000);
  EXPECT_FALSE(said(f.host, "main-reconnecting", false));
  EXPECT_TRUE(f.host.connects.empty());
}

TEST(ConnectionSupervisor, ServerVersionInTheHistoryLine) {
  Localization::init("en", std::filesystem::path(CORVANTA_SOURCE_DIR) / "locales");
  struct Case {
    Json packet;
    std::string line;
  };
  const Case cases[] = {
      {Json{{"version", "2.5"}}, "Connected to server version 2.5."},
      {Json{{"version", 7}}, "Connected to server version 7."},
      {Json{{"version", nullptr}}, "Connected to server version unknown."},
      {Json::object(), "Connected to server version unknown."},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.supervisor.on_authorize_success(c.packet);
    ASSERT_FALSE(f.host.history.empty()) << c.packet.dump();
    EXPECT_EQ(f.host.history.back(), c.line) << c.packet.dump();
  }
  Localization::reset();
}

// The saved account's automatic login is turned off for credential errors only, and
// a new spelling of the user name from the server is saved to the account.
TEST(ConnectionSupervisor, SavedAccountFollowsTheServersAnswers) {
  struct Case {
    const char* reason;
    bool auto_login_after;
    const char* message;
  };
  const Case cases[] = {
      {"wrong_password", false, "auth-error-wrong-password auth-auto-login-disabled"},
      {"user_not_found", false, "auth-error-user-not-found auth-auto-login-disabled"},
      {"username_ambiguous", false, "auth-error-username-ambiguous auth-auto-login-disabled"},
      {"rate_limit", true, "auth-error-rate-limit"},
      {"", true, "login-info-failed"},
  };
  for (const auto& c : cases) {
    corvanta::testing::TempFolder folder;
    corvanta::testing::MemoryCredentialStore keyring;
    auto store = std::make_shared<ConfigManager>(folder.path(), keyring);
    const std::string server = store->add_server("Local", "localhost", "8000");
    const std::string account = *store->add_account(server, "alice", "pw", "", true);
    Fixture f;
    f.credentials.server_id = server;
    f.credentials.account_id = account;
    f.credentials.config_manager = store;
    f.supervisor.on_login_failed(Json{{"reason", c.reason}});
    EXPECT_EQ(f.supervisor.disconnect_reason, c.message) << c.reason;
    EXPECT_EQ(ConfigManager(folder.path(), keyring).get_account_by_id(server, account)->at("auto_login"),
              c.auto_login_after)
        << c.reason;
  }
  corvanta::testing::TempFolder folder;
  corvanta::testing::MemoryCredentialStore keyring;
  auto store = std::make_shared<ConfigManager>(folder.path(), keyring);
  const std::string server = store->add_server("Local", "localhost", "8000");
  const std::string account = *store->add_account(server, "alice", "pw");
  Fixture f;
  f.credentials.server_id = server;
  f.credentials.account_id = account;
  f.credentials.config_manager = store;
  f.supervisor.on_authorize_success(Json{{"username", "Alice"}});
  EXPECT_EQ(f.credentials.username, "Alice");
  EXPECT_EQ(ConfigManager(folder.path(), keyring).get_account_by_id(server, account)->at("username"), "Alice");
  f.supervisor.on_authorize_success(Json{{"username", ""}});
  EXPECT_EQ(f.credentials.username, "Alice");
}

TEST(ConnectionSupervisor, PreferenceConversions) {
  struct Case {
    Json value;
    double sound;
  };
  const Case cases[] = {{"55", 0.55}, {5, 0.10}, {"loud", 1.0}, {55.9, 0.55}, {500, 1.0}, {nullptr, 1.0}};
  for (const auto& c : cases) {
    Fixture f;
    f.supervisor.on_authorize_success(Json{{"preferences", {{"sound_volume", c.value}}}});
    EXPECT_DOUBLE_EQ(f.host.sound, c.sound) << c.value.dump();
  }
  Fixture f;
  f.supervisor.on_authorize_success(
      Json{{"preferences", {{"voice_volume", "x"}, {"music_volume", 40}, {"ambience_volume", "soft"}}}});
  EXPECT_DOUBLE_EQ(*f.supervisor.pending_voice_volume, 0.8);
  EXPECT_DOUBLE_EQ(f.host.music, 0.4);
  EXPECT_DOUBLE_EQ(f.host.ambience, 0.3);

  // Music and ambience in percent as sent, a text holding a number included; anything
  // else is the engine's initial volume. The engine bounds what lies outside 0..1.
  struct LevelCase {
    Json value;
    double music, ambience;
  };
  const LevelCase levels[] = {{"50", 0.5, 0.5}, {" 25.5 ", 0.255, 0.255}, {"loud", 0.2, 0.3}, {nullptr, 0.2, 0.3},
                              {true, 0.2, 0.3}, {150, 1.5, 1.5},          {-10, -0.1, -0.1},  {"1e999", 0.2, 0.3}};
  for (const auto& c : levels) {
    Fixture g;
    g.supervisor.on_authorize_success(Json{{"preferences", {{"music_volume", c.value}, {"ambience_volume", c.value}}}});
    EXPECT_DOUBLE_EQ(g.host.music, c.music) << c.value.dump();
    EXPECT_DOUBLE_EQ(g.host.ambience, c.ambience) << c.value.dump();
  }
}

TEST(ConnectionSupervisor, UpdateOffersAndHistoryLine) {
  {
    Fixture f;
    f.supervisor.on_authorize_success(Json{{"version", "2.0"},
                                           {"locale", "vi"},
                                           {"update_info", {{"version", "1.0.4.14"}, {"url", "https://x/y.zip"}}},
                                           {"sounds_info", {{"version", 3}}}});
    f.time.advance_to(0);
    EXPECT_EQ(f.host.sound_checks.size(), 1u);
    EXPECT_EQ(f.host.history.back(), "main-connected-version");
    EXPECT_EQ(f.host.locales, (std::vector<std::string>{"vi"}));
    EXPECT_EQ(f.host.last_loop_fade, 800);
  }
  {
    Fixture f;
    f.supervisor.on_authorize_success(
        Json{{"update_info", {{"version", "9.9"}, {"url", "http://insecure/zip"}}}, {"sounds_info", {{"version", 3}}}});
    EXPECT_TRUE(f.host.unavailable.empty()) << "posted, not called inside the handler";
    f.time.advance_to(0);
    EXPECT_EQ(f.host.unavailable, (std::vector<std::string>{"9.9"}));
    EXPECT_TRUE(f.host.sound_checks.empty());
    EXPECT_TRUE(f.host.history.empty());
  }
}

TEST(ConnectionSupervisor, TimersAfterTheSupervisorIsGoneDoNothing) {
  VirtualTime time;
  RecordingHost host(time);
  Credentials credentials{"alice", "pw", "ws://localhost:9", "", "", nullptr};
  {
    ConnectionSupervisor supervisor(host, time, time, credentials);
    supervisor.auto_connect();
  }
  time.advance_to(10000);
  EXPECT_TRUE(host.boxes.empty());
}

TEST(LoginFailure, MessagesAndCredentialErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"wrong_password", "auth-error-wrong-password"},
      {"user_not_found", "auth-error-user-not-found"},
      {"username_ambiguous", "auth-error-username-ambiguous"},
      {"rate_limit", "auth-error-rate-limit"},
      {"", "login-info-failed"},
      {"banned", "login-info-failed"},
  };
  for (const auto& [reason, key] : cases) EXPECT_EQ(get_login_failure_message(reason), key) << reason;
  EXPECT_TRUE(is_credential_error("wrong_password"));
  EXPECT_TRUE(is_credential_error("username_ambiguous"));
  EXPECT_FALSE(is_credential_error("rate_limit"));
  EXPECT_FALSE(is_credential_error(""));
}

}  // namespace
