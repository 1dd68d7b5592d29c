#include "client/config/config_manager.hpp"
#include "client/config/settings_disk.hpp"

#include "client/core/json_text.hpp"
#include "client/core/utf8_path.hpp"
#ifdef _WIN32
#include "client/core/windows_text.hpp"

#include <windows.h>
#endif
#include "tests/config/memory_credential_store.hpp"
#include "tests/config/temp_folder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace corvanta {
namespace {

using testing::MemoryCredentialStore;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Texts handed over from the settings writer's thread.
class Mailbox {
 public:
  void put(std::string text) {
    {
      std::lock_guard lock(mutex_);
      texts_.push_back(std::move(text));
    }
    ready_.notify_all();
  }
  std::optional<std::string> take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return !texts_.empty(); })) return std::nullopt;
    std::string text = std::move(texts_.front());
    texts_.pop_front();
    return text;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> texts_;
};

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

class ConfigManagerTest : public ::testing::Test {
 protected:
  TempFolder temp;
  MemoryCredentialStore keyring;
  std::filesystem::path folder() const { return temp.path() / "settings"; }
  std::filesystem::path file() const { return folder() / "identities.json"; }

  std::unique_ptr<ConfigManager> open(AtomicWriteHooks hooks = {}) {
    return std::make_unique<ConfigManager>(folder(), keyring, std::move(hooks));
  }
  // Opens the store on a file with this content; `printed` gets what it wrote to stdout.
  std::unique_ptr<ConfigManager> open_file(const std::string& content, std::string& printed,
                                           AtomicWriteHooks hooks = {}) {
    write_file(file(), content);
    ::testing::internal::CaptureStdout();
    auto manager = open(std::move(hooks));
    printed = ::testing::internal::GetCapturedStdout();
    return manager;
  }
  // The file holds exactly the in-memory record in the settings form.
  void expect_file_matches(const ConfigManager& manager) {
    EXPECT_EQ(read_file(file()), json_text::file(manager.identities));
  }
};

// --- loading, the file form and the migration -------------------------------------

TEST_F(ConfigManagerTest, TheSavedLanguageIsReadWithoutTouchingTheFolder) {
  const struct {
    const char* what;
    std::optional<std::string> content;  // none: no file
    std::optional<std::string> language;
  } cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"a saved language", R"({"client_options": {"interface_language": "vi"}})", "vi"},
      {"no options", R"({"servers": {}})", std::nullopt},
      {"options that are not a map", R"({"client_options": null})", std::nullopt},
      {"a language that is not text", R"({"client_options": {"interface_language": 5}})", std::nullopt},
      {"an empty language", R"({"client_options": {"interface_language": ""}})", std::nullopt},
      {"a file that does not parse", R"({"servers": {},})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    if (c.content) write_file(file(), *c.content);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(saved_interface_language(folder()), c.language);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Nothing kept aside, nothing rewritten: that is the store's work when it loads.
    const auto entries = std::distance(std::filesystem::directory_iterator(folder()), {});
    EXPECT_EQ(entries, c.content ? 1 : 0);
    if (c.content) {
      EXPECT_EQ(read_file(file()), *c.content);
    }
  }
}

TEST_F(ConfigManagerTest, NoFileGivesDefaultsAndWritesNothingUntilTheFirstChange) {
  auto manager = open();
  EXPECT_EQ(manager->identities, default_identities());
  EXPECT_EQ(keys_of(manager->identities), (std::vector<std::string>{"last_server_id", "servers", "client_options"}));
  EXPECT_FALSE(std::filesystem::exists(folder()));
  EXPECT_FALSE(manager->get_last_server_id());

  manager->add_server("Local", "localhost", "8000");
  EXPECT_TRUE(std::filesystem::exists(file())) << "folder and parents made on the first write";
  expect_file_matches(*manager);
}

TEST_F(ConfigManagerTest, FileFormIsIndentedAsciiInMemoryOrderWithoutFinalNewline) {
  auto manager = open();
  manager->add_server("Caf\xC3\xA9 \xE2\x98\x95\xF0\x9F\x98\x80", "localhost", "8000", "", "s1");
  const std::string expected = R"({
  "last_server_id": null,
  "servers": {
    "s1": {
      "server_id": "s1",
      "name": "Caf\u00e9 \u2615\ud83d\ude00",
      "host": "localhost",
      "port": "8000",
      "notes": "",
      "accounts": {}
    }
  },
  "client_options": {
    "interface_language": "en",
    "audio": {
      "music_volume": 20,
      "sound_volume": 100,
      "ambience_volume": 20,
      "voice_volume": 80,
      "input_device_id": "",
      "input_device_name": ""
    },
    "social": {
      "mute_global_chat": false,
      "mute_table_chat": false
    },
    "interface": {
      "invert_multiline_enter_behavior": false,
      "play_typing_sounds": true
    },
    "game": {
      "clear_kept_on_roll": false
    }
  }
})";
  EXPECT_EQ(read_file(file()), expected);

  // What was written reads back as it was, name included.
  auto again = open();
  EXPECT_EQ(again->identities, manager->identities);
}

TEST_F(ConfigManagerTest, KeyOrderSurvivesLoadAndWrite) {
  Json record = Json::object();
  record["client_options"] = Json::object();
  Json options = default_client_options();
  // Stored order: reversed top level and reversed audio, plus an extra key in the middle.
  std::vector<std::string> keys = keys_of(options);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    if (*it == "audio") {
      Json audio = Json::object();
      auto audio_keys = keys_of(options["audio"]);
      for (auto a = audio_keys.rbegin(); a != audio_keys.rend(); ++a) audio[*a] = options["audio"][*a];
      record["client_options"]["audio"] = audio;
      record["client_options"]["theme"] = "dark";
    } else {
      record["client_options"][*it] = options[*it];
    }
  }
  record["servers"] = Json::parse(R"({"b": {"port": "1", "name": "B", "accounts": {}, "server_id": "b"},
                                      "a": {"server_id": "a", "name": "A"}})");
  record["last_server_id"] = "b";
  const std::string stored = json_text::file(record);

  std::string printed;
  auto manager = open_file(stored, printed);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(read_file(file()), stored) << "reordering alone never causes a write";
  manager->save();
  EXPECT_EQ(read_file(file()), stored) << "a write keeps the stored order";
  EXPECT_EQ(manager->get_client_options()["theme"], "dark");
}

TEST_F(ConfigManagerTest, MigrationAddsMissingDefaultsAndRewritesAtOnce) {
  struct Case {
    const char* name;
    std::string file;
    bool rewritten;
    std::vector<std::string> option_keys;  // client_options keys after loading
    std::vector<std::string> audio_keys;   // audio keys after loading (empty: not checked)
    std::function<void(const Json&)> check;
  };
  const std::vector<std::string> defaults = keys_of(default_client_options());
  const std::vector<std::string> audio_defaults = keys_of(default_client_options()["audio"]);
  auto with = [](std::vector<std::string> keys, const std::string& extra) {
    keys.push_back(extra);
    return keys;
  };
  const Case cases[] = {
      {"voice volume missing, extra keys kept after the defaults",
       R"({"last_server_id": null, "servers": {}, "client_options": {"theme": "dark",
           "audio": {"extra_gain": 3, "music_volume": 55, "sound_volume": 90, "ambience_volume": 1,
                     "input_device_id": "x", "input_device_name": "Mic"}}})",
       true, with(defaults, "theme"), with(audio_defaults, "extra_gain"),
       [](const Json& o) {
         EXPECT_EQ(o["audio"]["voice_volume"], 80);
         EXPECT_EQ(o["audio"]["music_volume"], 55) << "stored values are never changed";
         EXPECT_EQ(o["audio"]["input_device_name"], "Mic");
         EXPECT_EQ(o["theme"], "dark");
       }},
      {"no client options at all", R"({"last_server_id": "x", "servers": {}})", true, defaults, audio_defaults,
       [](const Json& o) { EXPECT_EQ(o, default_client_options()); }},
      {"a stored value of another type wins",
       R"({"client_options": {"audio": 5, "interface_language": "vi"}})",
       true,
       defaults,
       {},
       [](const Json& o) {
         EXPECT_EQ(o["audio"], 5);
         EXPECT_EQ(o["interface_language"], "vi");
         EXPECT_EQ(o["social"]["mute_table_chat"], false);
       }},
      {"empty client options", R"({"servers": {}, "client_options": {}})", true, defaults, audio_defaults,
       [](const Json& o) { EXPECT_EQ(o, default_client_options()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string printed;
    auto manager = open_file(c.file, printed);
    EXPECT_EQ(printed, "");
    const Json options = manager->get_client_options();
    EXPECT_EQ(keys_of(options), c.option_keys);
    if (!c.audio_keys.empty()) {
      EXPECT_EQ(keys_of(options["audio"]), c.audio_keys);
    }
    c.check(options);
    if (c.rewritten) {
      expect_file_matches(*manager);
    } else {
      EXPECT_EQ(read_file(file()), c.file);
    }
  }
}

TEST_F(ConfigManagerTest, CompleteOptionsInAnotherOrderAreNotRewritten) {
  Json options = Json::object();
  options["extra"] = Json::object({{"nested", 1}});
  const Json defaults = default_client_options();
  std::vector<std::string> keys = keys_of(defaults);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) options[*key] = defaults[*key];
  options["audio"]["music_volume"] = 5;
  const std::string content =
      "{\n  \"servers\": {},\n  \"client_options\": " + json_text::file(options) + "\n}";  // not our indentation
  std::string printed;
  auto manager = open_file(content, printed);
  EXPECT_EQ(read_file(file()), content);
  EXPECT_EQ(manager->get_client_options()["extra"]["nested"], 1);
  EXPECT_EQ(manager->get_client_options()["audio"]["music_volume"], 5);
  EXPECT_EQ(keys_of(manager->get_client_options()).front(), "extra") << "stored order kept in memory";
}

// The files kept next to identities.json after failed loads, by name.
std::map<std::string, std::string> kept_files(const std::filesystem::path& folder) {
  std::map<std::string, std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("identities.json.bad-", 0) == 0) {
      kept[name] = entry.is_regular_file() ? read_file(entry.path()) : std::string("<folder>");
    }
  }
  return kept;
}

TEST_F(ConfigManagerTest, UnreadableFilesAreKeptAsideBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::string content;
    Json loaded;  // what the store holds afterwards
  };
  Json recovered = Json::object();
  recovered["servers"] = {{"s", {{"name", "Mine"}, {"host", "h"}, {"port", "1"}}}};
  recovered["client_options"] = default_client_options();
  const Case cases[] = {
      {"not JSON", "{\"servers\": {", default_identities()},
      {"a trailing comma", "{\"servers\": {},}", default_identities()},
      {"empty file", "", default_identities()},
      {"top level is a list", R"([{"servers": {}}])", default_identities()},
      {"top level is a text", R"("servers")", default_identities()},
      {"options are a list: the servers are kept",
       R"({"servers": {"s": {"name": "Mine", "host": "h", "port": "1"}}, "client_options": [1, 2]})", recovered},
      {"options are null: the servers are kept",
       R"({"servers": {"s": {"name": "Mine", "host": "h", "port": "1"}}, "client_options": null})", recovered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder());
    std::string printed;
    ::testing::internal::CaptureStderr();
    auto manager = open_file(c.content, printed);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(manager->identities, c.loaded);
    EXPECT_EQ(printed.rfind("Error loading identities: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << "one line";
    const auto kept = kept_files(folder());
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept.begin()->second, c.content);
    ASSERT_TRUE(manager->kept_aside);
    EXPECT_EQ(manager->kept_aside->filename().string(), kept.begin()->first);
    EXPECT_NE(logged.find("kept as " + manager->kept_aside->string()), std::string::npos) << logged;
    // The first write replaces the file; the kept copy stays.
    manager->set_last_server("s");
    expect_file_matches(*manager);
    EXPECT_EQ(kept_files(folder()), kept);
  }
}

TEST_F(ConfigManagerTest, KeptFilesAreNeverReplacedNorCopiedTwice) {
  std::string printed;
  open_file("{\"first\": ", printed);
  // The same broken file at the next start: still one copy.
  open_file("{\"first\": ", printed);
  ASSERT_EQ(kept_files(folder()).size(), 1U);
  // Another broken file within the same second gets a name of its own.
  open_file("{\"second\": ", printed);
  open_file("{\"third\": ", printed);
  std::vector<std::string> contents;
  for (const auto& [name, content] : kept_files(folder())) contents.push_back(content);
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"{\"first\": ", "{\"second\": ", "{\"third\": "}));
}

TEST_F(ConfigManagerTest, AFolderWhereTheFileShouldBeIsMovedAside) {
  std::filesystem::create_directories(file() / "inside");
  ::testing::internal::CaptureStdout();
  auto manager = open();
  const std::string printed = ::testing::internal::GetCapturedStdout();
#ifdef _WIN32
  // Windows refuses to open a folder as a file.
  EXPECT_EQ(printed, "Error loading identities: cannot open " + path_to_utf8(file()) + ": " +
                         windows::error_text(ERROR_ACCESS_DENIED) + "\n");
#else
  EXPECT_EQ(printed, "Error loading identities: cannot read " + file().string() + ": Is a directory\n");
#endif
  EXPECT_EQ(manager->identities, default_identities());
  EXPECT_EQ(kept_files(folder()).size(), 1U);
  ASSERT_TRUE(manager->kept_aside);
  EXPECT_TRUE(std::filesystem::is_directory(*manager->kept_aside / "inside"));
  // With the folder out of the way, the record can be written again.
  EXPECT_TRUE(manager->save());
  expect_file_matches(*manager);
}

TEST_F(ConfigManagerTest, FailedMigrationWriteKeepsTheLoadedRecord) {
  std::string printed;
  const std::string content = R"({"last_server_id": "a", "servers": {"a": {"name": "A"}}})";
  auto manager =
      open_file(content, printed,
                {[](const auto&, const auto&) { return std::make_error_code(std::errc::read_only_file_system); }});
  EXPECT_EQ(printed.rfind("Error saving migrated identities: ", 0), 0u) << printed;
  EXPECT_NE(printed.find("Read-only file system"), std::string::npos) << printed;
  EXPECT_EQ(manager->get_last_server_id(), "a");
  EXPECT_EQ(manager->get_server_display_name("a"), "A");
  EXPECT_EQ(manager->get_client_options(), default_client_options());
  EXPECT_EQ(read_file(file()), content);
}

// Written in the background, a burst of option changes (the options dialog's Save) is
// one write of the last values, and a write that fails later is told.
TEST_F(ConfigManagerTest, InTheBackgroundABurstOfChangesIsOneWriteOfTheLastValues) {
  auto renames = std::make_shared<std::atomic<int>>(0);
  auto fail = std::make_shared<std::atomic<bool>>(false);
  auto manager = open({[renames, fail](const std::filesystem::path& from, const std::filesystem::path& to) {
    ++*renames;
    if (*fail) return std::make_error_code(std::errc::no_space_on_device);
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
  }});
  manager->save();
  const int before = renames->load();
  auto failures = std::make_shared<Mailbox>();
  manager->write_in_background([failures](const std::string& error) { failures->put(error); });
  for (int volume = 10; volume < 18; ++volume)
    EXPECT_TRUE(manager->set_client_option("audio/music_volume", volume, true));
  ASSERT_TRUE(SettingsDisk::instance().flush(std::chrono::seconds(10)));
  EXPECT_EQ(renames->load() - before, 1) << "eight changes, one write";
  EXPECT_EQ(open()->get_client_options()["audio"]["music_volume"], 17);

  *fail = true;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(manager->set_client_option("audio/music_volume", 50, true)) << "handed over";
  ASSERT_TRUE(SettingsDisk::instance().flush(std::chrono::seconds(10)));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const auto told = failures->take(std::chrono::seconds(10));
  ASSERT_TRUE(told);
  EXPECT_NE(told->find("No space left on device"), std::string::npos) << *told;
  EXPECT_EQ(printed.rfind("Error saving identities: ", 0), 0u) << printed;
  EXPECT_EQ(open()->get_client_options()["audio"]["music_volume"], 17) << "the file stays whole";
}

TEST_F(ConfigManagerTest, HandEditedBytesAreDecodedWithoutLoss) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected_name;
  };
  const std::string options = R"(, "client_options": )" + json_text::file(default_client_options()) + "}";
  const Case cases[] = {
      {"UTF-8 as typed", "{\"servers\": {\"s\": {\"name\": \"Caf\xC3\xA9\"}}" + options, "Caf\xC3\xA9"},
      {"UTF-8 with byte order mark", "\xEF\xBB\xBF{\"servers\": {\"s\": {\"name\": \"\xE2\x82\xAC\"}}" + options,
       "\xE2\x82\xAC"},
      {"legacy code page", "{\"servers\": {\"s\": {\"name\": \"Caf\xE9 \x80 \x96\"}}" + options,
       "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x93"},
      {"stray continuation byte", "{\"servers\": {\"s\": {\"name\": \"a\xBF\"}}" + options, "a\xC2\xBF"},
      {"overlong encoding", "{\"servers\": {\"s\": {\"name\": \"\xC0\xAF\"}}" + options, "\xC3\x80\xC2\xAF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string printed;
    auto manager = open_file(c.content, printed);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(manager->get_server_display_name("s"), c.expected_name);
    EXPECT_EQ(read_file(file()), c.content) << "nothing to migrate, so nothing written";
    manager->save();
    const std::string written = read_file(file());
    EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char ch) { return (ch & 0x80) == 0; }));
    EXPECT_EQ(open()->get_server_display_name("s"), c.expected_name);
  }
}

// --- records of the wrong shape ---------------------------------------------------

TEST_F(ConfigManagerTest, RecordsOfTheWrongShapeNeverBreakAnOperation) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> servers_after;  // server ids left in memory
  };
  const Case cases[] = {
      {"no servers", R"({"client_options": {}})", {}},
      {"servers is a number", R"({"servers": 5, "last_server_id": "s"})", {}},
      {"servers is a list", R"({"servers": [{"server_id": "s"}]})", {}},
      {"a server is a text", R"({"servers": {"s": "x", "t": {"name": "T"}}})", {"t"}},
      {"accounts is a list", R"({"servers": {"s": {"name": "S", "accounts": [1]}}})", {"s"}},
      {"an account is a number", R"({"servers": {"s": {"accounts": {"a": 1, "b": {"username": "u"}}}}})", {"s"}},
      {"fields of odd types",
       R"({"last_server_id": 7, "servers": {"s": {"name": 3, "host": ["h"], "port": 80, "last_account_id": 1,
           "accounts": {"a": {"username": false, "auto_login": "yes"}}}}})",
       {"s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string printed;
    auto manager = open_file(c.content, printed);
    EXPECT_EQ(keys_of(manager->get_all_servers()), c.servers_after);
    EXPECT_NO_THROW({
      manager->get_last_server_id();
      for (const char* id : {"s", "t", "missing"}) {
        manager->get_server_by_id(id);
        manager->get_server_display_name(id);
        manager->get_server_url(id);
        manager->get_server_accounts(id);
        manager->get_last_account_id(id);
        for (const char* account : {"a", "b"}) manager->get_account_by_id(id, account);
        manager->update_account(id, "a", {.username = "v", .password = "p", .notes = "n", .auto_login = true});
        manager->set_last_account(id, "b");
        manager->add_account(id, "new", "pw");
        manager->update_server(id, {.name = "N"});
        manager->delete_account(id, "b");
      }
      manager->get_client_options();
      (void)manager->set_client_option("audio/music_volume", 40, true);
      manager->add_server("New", "localhost", "8000", "", "n");
      manager->delete_server("s");
    });
    auto reopened = open();
    EXPECT_EQ(reopened->identities, manager->identities) << "the repaired record was written whole";
  }
  // The record is public: a caller that breaks it does not break the store either.
  auto manager = open();
  manager->identities["servers"] = "none";
  EXPECT_NO_THROW(manager->add_server("X", "h", "1", "", "x"));
  EXPECT_NE(manager->get_server_by_id("x"), nullptr);
  manager->identities = Json::array();
  EXPECT_NO_THROW(manager->set_last_account("x", "a"));
  EXPECT_EQ(manager->get_last_server_id(), "x");
}

TEST_F(ConfigManagerTest, OddFieldTypesAreReadAsText) {
  std::string printed;
  auto manager = open_file(
      R"({"servers": {"s": {"name": 3, "host": "example.org", "port": 9000, "last_account_id": 1}}, "last_server_id": 7})",
      printed);
  EXPECT_EQ(manager->get_server_display_name("s"), "3");
  EXPECT_EQ(manager->get_server_url("s"), "ws://example.org:9000");
  EXPECT_FALSE(manager->get_last_account_id("s"));
  EXPECT_FALSE(manager->get_last_server_id());
}

// --- servers ----------------------------------------------------------------------

TEST_F(ConfigManagerTest, ServerUrls) {
  struct Case {
    const char* name;
    Json record;
    std::string url;
  };
  const Case cases[] = {
      {"plain host", {{"host", "localhost"}, {"port", "8000"}}, "ws://localhost:8000"},
      {"scheme in capitals", {{"host", "WSS://Play.Example.ORG"}, {"port", "443"}}, "wss://Play.Example.ORG:443"},
      {"no port", {{"host", "localhost"}}, "ws://localhost:8000"},
      {"no host", {{"port", "1"}}, "ws://:1"},
      {"a host with its own port keeps it", {{"host", "wss://host:443"}, {"port", "443"}}, "wss://host:443"},
      {"its own port wins over the stored one", {{"host", "ws://host:9000"}, {"port", "8000"}}, "ws://host:9000"},
      {"its own port without a scheme", {{"host", "localhost:8000"}, {"port", "8000"}}, "ws://localhost:8000"},
      {"its own port before a path", {{"host", "wss://h:9/p"}, {"port", "443"}}, "wss://h:9/p"},
      {"the port goes before a path", {{"host", "wss://h/p?q"}, {"port", "443"}}, "wss://h:443/p?q"},
      {"an IPv6 address without a port", {{"host", "ws://[::1]"}, {"port", "8000"}}, "ws://[::1]:8000"},
      {"an IPv6 address with a port", {{"host", "ws://[::1]:9"}, {"port", "8000"}}, "ws://[::1]:9"},
      {"a user name is not a port", {{"host", "ws://kim:pw@h"}, {"port", "1"}}, "ws://kim:pw@h:1"},
      {"first separator counts", {{"host", "Ws://a://b"}, {"port", "2"}}, "ws://a://b"},
  };
  auto manager = open();
  for (const auto& c : cases) {
    manager->get_all_servers()["x"] = c.record;
    EXPECT_EQ(manager->get_server_url("x"), c.url) << c.name;
  }
  EXPECT_FALSE(manager->get_server_url("missing"));
  manager->add_server("Official", "wss://play.example.org", "443", "", "official_server");
  EXPECT_EQ(manager->get_server_url("official_server"), "wss://play.example.org:443");
}

TEST_F(ConfigManagerTest, ServerOperationsWriteEveryChange) {
  auto manager = open();
  const std::string id = manager->add_server("First", "localhost", "8000", "notes");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4') << id;
  EXPECT_NE(manager->add_server("Second", "h", "1"), id) << "fresh ids";
  expect_file_matches(*manager);
  EXPECT_EQ(keys_of(*manager->get_server_by_id(id)),
            (std::vector<std::string>{"server_id", "name", "host", "port", "notes", "accounts"}));

  // The stored record itself, not a copy.
  (*manager->get_server_by_id(id))["notes"] = "edited";
  EXPECT_EQ(manager->get_all_servers()[id]["notes"], "edited");

  manager->update_server(id, {.name = "Renamed", .port = "9000"});
  EXPECT_EQ(manager->get_server_display_name(id), "Renamed");
  EXPECT_EQ((*manager->get_server_by_id(id))["host"], "localhost");
  EXPECT_EQ((*manager->get_server_by_id(id))["port"], "9000");
  expect_file_matches(*manager);

  std::filesystem::remove(file());
  manager->update_server(id);
  EXPECT_TRUE(std::filesystem::exists(file())) << "written also when no field is given";

  // A known id replaces the whole record, accounts and all.
  manager->add_account(id, "user", "pw");
  EXPECT_EQ(manager->add_server("Again", "h2", "2", "", id), id);
  EXPECT_TRUE(manager->get_server_accounts(id).empty());
  EXPECT_EQ(manager->get_server_display_name(id), "Again");

  manager->set_last_server(id);
  manager->delete_server(id);
  EXPECT_EQ(manager->get_server_by_id(id), nullptr);
  EXPECT_EQ(manager->identities["last_server_id"], nullptr);
  EXPECT_EQ(manager->get_server_display_name(id), "Unknown Server");
  expect_file_matches(*manager);
}

TEST_F(ConfigManagerTest, UnknownIdsChangeNothingAndWriteNothing) {
  auto manager = open();
  manager->add_server("S", "h", "1", "", "s");
  std::filesystem::remove(file());
  const Json before = manager->identities;
  manager->update_server("missing", {.name = "x"});
  manager->delete_server("missing");
  manager->update_account("s", "missing", {.username = "x"});
  manager->update_account("missing", "a", {.username = "x"});
  manager->delete_account("s", "missing");
  EXPECT_FALSE(manager->add_account("missing", "u", "p"));
  EXPECT_EQ(manager->identities, before);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(keyring.entries.empty());
}

TEST_F(ConfigManagerTest, LastServerAndAccount) {
  auto manager = open();
  manager->set_last_server("not-saved");
  EXPECT_EQ(manager->get_last_server_id(), "not-saved") << "whether or not the server exists";
  manager->set_last_account("elsewhere", "acc");
  EXPECT_EQ(manager->get_last_server_id(), "elsewhere");
  EXPECT_TRUE(manager->get_all_servers().empty());

  manager->add_server("S", "h", "1", "", "s");
  EXPECT_FALSE(manager->get_last_account_id("s"));
  const std::string account = *manager->add_account("s", "ann", "pw");
  manager->set_last_account("s", account);
  EXPECT_EQ(manager->get_last_server_id(), "s");
  EXPECT_EQ(manager->get_last_account_id("s"), account);
  EXPECT_EQ(keys_of(*manager->get_server_by_id("s")).back(), "last_account_id");
  expect_file_matches(*manager);

  manager->delete_account("s", account);
  EXPECT_EQ((*manager->get_server_by_id("s"))["last_account_id"], nullptr);
  EXPECT_FALSE(manager->get_last_account_id("s"));
}

// --- accounts and passwords -------------------------------------------------------

TEST_F(ConfigManagerTest, PasswordsLiveOnlyInTheCredentialStore) {
  const std::string secret = "hunter2-\xC3\xA9-secret";
  auto manager = open();
  manager->add_server("S", "h", "1", "", "s");
  const std::string account = *manager->add_account("s", "ann", secret, "main", true);
  EXPECT_EQ(keyring.entries.at("s|" + account), secret);
  EXPECT_EQ(keys_of(manager->get_server_accounts("s")[account]),
            (std::vector<std::string>{"account_id", "username", "notes", "auto_login"}));

  auto record = manager->get_account_by_id("s", account);
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["password"], secret);
  EXPECT_EQ((*record)["username"], "ann");
  EXPECT_EQ((*record)["auto_login"], true);
  EXPECT_FALSE(manager->get_server_accounts("s")[account].contains("password")) << "a copy got it";

  manager->update_account("s", account, {.username = "Ann", .password = "second-secret", .auto_login = false});
  EXPECT_EQ(keyring.entries.at("s|" + account), "second-secret");
  EXPECT_EQ((*manager->get_account_by_id("s", account))["password"], "second-secret");
  EXPECT_EQ(manager->get_server_accounts("s")[account]["username"], "Ann");
  EXPECT_EQ(manager->get_server_accounts("s")[account]["notes"], "main");

  const std::string written = read_file(file());
  EXPECT_EQ(written.find("hunter2"), std::string::npos);
  EXPECT_EQ(written.find("second-secret"), std::string::npos);
  EXPECT_EQ(written.find("password"), std::string::npos);

  keyring.entries.clear();
  EXPECT_EQ((*manager->get_account_by_id("s", account))["password"], "") << "missing entry";
  EXPECT_FALSE(manager->get_account_by_id("s", "nobody"));
  EXPECT_FALSE(manager->get_account_by_id("nowhere", account));

  ::testing::internal::CaptureStdout();
  manager->delete_account("s", account);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "a missing entry is not an error";
  EXPECT_TRUE(manager->get_server_accounts("s").empty());
}

TEST_F(ConfigManagerTest, AccountsMapIsCreatedWhenMissing) {
  std::string printed;
  auto manager = open_file(R"({"servers": {"s": {"name": "S"}}})", printed);
  EXPECT_TRUE(manager->get_server_accounts("s").empty());
  EXPECT_TRUE(manager->get_server_accounts("missing").empty());
  ASSERT_TRUE(manager->add_account("s", "u", "p"));
  EXPECT_EQ(manager->get_server_accounts("s").size(), 1u);
}

TEST_F(ConfigManagerTest, CredentialStoreFailuresAreReportedAndTheFileStillWritten) {
  auto manager = open();
  manager->add_server("S", "h", "1", "", "s");
  keyring.failing = true;
  struct Step {
    const char* name;
    std::function<void()> run;
    std::string line;
  };
  std::string account;
  const Step steps[] = {
      {"add", [&] { account = *manager->add_account("s", "ann", "top-secret"); },
       "Error storing password: the keyring is locked\n"},
      {"read", [&] { EXPECT_EQ((*manager->get_account_by_id("s", account))["password"], ""); },
       "Error reading password: the keyring is locked\n"},
      {"update", [&] { manager->update_account("s", account, {.password = "top-secret-2"}); },
       "Error updating password: the keyring is locked\n"},
      {"delete", [&] { manager->delete_account("s", account); }, "Error deleting password: the keyring is locked\n"},
  };
  for (const auto& step : steps) {
    ::testing::internal::CaptureStdout();
    step.run();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, step.line) << step.name;
    EXPECT_EQ(printed.find("top-secret"), std::string::npos) << step.name;
    // The caller learns of it too, not only the log.
    EXPECT_EQ(manager->password_error(), std::optional<std::string>("the keyring is locked")) << step.name;
    expect_file_matches(*manager);
  }
  EXPECT_TRUE(manager->get_server_accounts("s").empty());
}

TEST_F(ConfigManagerTest, AFailedPasswordReadIsToldFromAMissingOne) {
  auto manager = open();
  manager->add_server("S", "h", "1", "", "s");
  const std::string with_password = *manager->add_account("s", "ann", "secret");
  const std::string without_password = *manager->add_account("s", "bob", "secret");
  keyring.entries.erase(credential_entry_name("s", without_password));
  struct Case {
    const char* name;
    std::string account;
    bool failing;
    CredentialStatus status;
  };
  const Case cases[] = {
      {"stored", with_password, false, CredentialStatus::ok},
      {"missing", without_password, false, CredentialStatus::not_found},
      {"the store fails", with_password, true, CredentialStatus::failed},
  };
  for (const auto& c : cases) {
    keyring.failing = c.failing;
    ::testing::internal::CaptureStdout();
    const CredentialResult read = manager->read_password("s", c.account);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read.status, c.status) << c.name;
    EXPECT_EQ(manager->password_error().has_value(), c.failing) << c.name;
  }
}

// --- options ----------------------------------------------------------------------

TEST_F(ConfigManagerTest, ClientOptions) {
  auto manager = open();
  Json copy = manager->get_client_options();
  copy["audio"]["music_volume"] = 1;
  EXPECT_EQ(manager->get_client_options()["audio"]["music_volume"], 20) << "a deep copy";

  EXPECT_TRUE(manager->set_client_option("audio/music_volume", 35));
  EXPECT_TRUE(manager->set_client_option("/interface/play_typing_sounds/", false));
  EXPECT_TRUE(manager->set_client_option("voice/echo/cancel", true, true));
  EXPECT_EQ(open()->get_client_options()["audio"]["music_volume"], 35);
  EXPECT_EQ(open()->get_client_options()["interface"]["play_typing_sounds"], false);
  EXPECT_EQ(open()->get_client_options()["voice"]["echo"]["cancel"], true);

  manager->identities.erase("client_options");
  EXPECT_EQ(manager->get_client_options(), default_client_options());
  EXPECT_TRUE(manager->set_client_option("game/clear_kept_on_roll", true));
  EXPECT_EQ(manager->identities["client_options"]["game"]["clear_kept_on_roll"], true);
  EXPECT_EQ(manager->identities["client_options"]["audio"], default_client_options()["audio"]);
  expect_file_matches(*manager);
}

TEST_F(ConfigManagerTest, OptionPathErrorsReachTheCallerAndWriteNothing) {
  auto manager = open();
  manager->save();
  const std::string before = read_file(file());
  EXPECT_THROW((void)manager->set_client_option("audio/new_key", 1), ConfigKeyError);
  EXPECT_THROW((void)manager->set_client_option("audio//", 1, true), ConfigValueError);
  EXPECT_THROW((void)manager->set_client_option("/", 1, true), ConfigValueError);
  EXPECT_THROW((void)manager->set_client_option("audio/music_volume/x", 1, true), ConfigTypeError);
  try {
    (void)manager->set_client_option("audio/new_key", 1);
  } catch (const ConfigPathError& e) {
    EXPECT_STREQ(e.what(), "Key 'new_key' not in dictionary '['audio']'.");
  }
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(manager->get_client_options(), default_client_options());
}

// --- writes -----------------------------------------------------------------------

TEST_F(ConfigManagerTest, FailedWriteKeepsThePreviousFileAndSaysSo) {
  auto first = open();
  first->add_server("Kept", "h", "1", "", "kept");
  const std::string before = read_file(file());

  bool fail = true;
  auto manager = open({[&fail](const std::filesystem::path& from, const std::filesystem::path& to) {
    if (fail) return std::make_error_code(std::errc::io_error);
    std::filesystem::rename(from, to);
    return std::error_code();
  }});
  ::testing::internal::CaptureStdout();
  manager->add_server("Lost", "h", "1", "", "lost");
  EXPECT_FALSE(manager->save());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("Error saving identities: ", 0), 0u) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << "one line per failed write";
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1) << "no temporary file left";
  EXPECT_NE(manager->get_server_by_id("lost"), nullptr) << "the in-memory record stays usable";

  fail = false;
  EXPECT_TRUE(manager->save());
  expect_file_matches(*manager);

  // A settings folder that cannot be made.
  write_file(temp.path() / "blocked", "");
  ConfigManager blocked(temp.path() / "blocked" / "settings", keyring);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(blocked.save());
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Error saving identities: ", 0), 0u);
}

}  // namespace
}  // namespace corvanta
