#include "client/commands/slash_commands.hpp"

#include "client/core/json_text.hpp"
#include "client/l10n/localization.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanta::commands {
namespace {

std::filesystem::path locales_folder() { return std::filesystem::path(CORVANTA_SOURCE_DIR) / "locales"; }

// The commands speak from the message catalogue; these tests read the English one.
class EnglishMessages final : public ::testing::Environment {
 public:
  void SetUp() override { Localization::init("en", locales_folder()); }
  void TearDown() override { Localization::reset(); }
};
[[maybe_unused]] const auto* const english_messages = ::testing::AddGlobalTestEnvironment(new EnglishMessages);

// The window as the commands see it: packets as their wire text, speech as said.
class RecordingTarget final : public CommandTarget {
 public:
  bool online = true;
  bool throw_on_send = false;
  std::vector<std::string> sent;
  std::vector<std::string> spoken;
  bool interrupted = false;

  bool send_packet(const Json& packet) override {
    if (throw_on_send) throw std::runtime_error("the connection went away");
    if (!online) return false;
    sent.push_back(json_text::packet(packet));
    return true;
  }
  void speak(const std::string& text, bool interrupt) override {
    spoken.push_back(text);
    interrupted = interrupted || interrupt;
  }
};

std::string chat(const std::string& convo, const std::string& message) {
  return R"({"type": "chat", "convo": ")" + convo + R"(", "message": ")" + message + R"("})";
}
std::string slash(const std::string& command, const std::string& args) {
  return R"({"type": "slash_command", "command": ")" + command + R"(", "args": ")" + args + R"("})";
}

struct LineCase {
  std::string line;
  std::optional<std::string> packet;  // the one packet sent, or none
  std::optional<std::string> speech;  // the one line spoken, or none
};

void expect_line(const LineCase& c) {
  SCOPED_TRACE("typed: [" + c.line + "]");
  RecordingTarget target;
  EXPECT_TRUE(on_chat_enter(target, c.line)) << "the input is emptied";
  if (c.packet) {
    ASSERT_EQ(target.sent.size(), 1u);
    EXPECT_EQ(target.sent.front(), *c.packet);
  } else {
    EXPECT_TRUE(target.sent.empty()) << target.sent.front();
  }
  if (c.speech) {
    ASSERT_EQ(target.spoken.size(), 1u);
    EXPECT_EQ(target.spoken.front(), *c.speech);
  } else {
    EXPECT_TRUE(target.spoken.empty()) << target.spoken.front();
  }
  EXPECT_FALSE(target.interrupted) << "command messages never interrupt";
}

// The command table as the player knows it, written out independently of the code.
struct ExpectedRow {
  std::vector<std::string> words;
  std::string name;
  int min_args;
  int max_args;
  std::function<std::string(const std::string&)> packet;  // the packet for one argument text
};

const std::vector<ExpectedRow>& expected_rows() {
  static const std::vector<ExpectedRow> rows = {
      {{"adm", "dev", "adms", "devs", "admin", "admins", "admlist", "devlist", "admslist", "devslist", "adminlist",
        "adminslist"},
       "admins",
       0,
       0,
       [](const std::string&) { return std::string(R"({"type": "admins_cmd"})"); }},
      {{"alert", "bcast", "notify", "announce", "broadcast", "announcement"},
       "broadcast",
       1,
       1,
       [](const std::string& a) { return R"({"type": "broadcast_cmd", "message": ")" + a + R"("})"; }},
      {{"g", "s", "shout", "global"}, "global_chat", 1, 1, [](const std::string& a) { return chat("global", a); }},
      {{"setvisible", "setvis"},
       "set_table_visibility",
       0,
       1,
       [](const std::string& a) { return R"({"type": "set_table_visibility_cmd", "state": )" + a + "}"; }},
      {{"checkvisible", "checkvis"},
       "check_table_visibility",
       0,
       0,
       [](const std::string&) { return std::string(R"({"type": "check_table_visibility_cmd"})"); }},
      {{"setpw"},
       "set_table_pw",
       1,
       1,
       [](const std::string& a) { return R"({"type": "set_table_pw_cmd", "password": ")" + a + R"("})"; }},
      {{"removepw"},
       "remove_table_pw",
       0,
       0,
       [](const std::string&) { return std::string(R"({"type": "remove_table_pw_cmd"})"); }},
      {{"checkpw"},
       "check_table_pw",
       0,
       0,
       [](const std::string&) { return std::string(R"({"type": "check_table_pw_cmd"})"); }},
      {{"reboot", "restart"}, "reboot", 0, 0, [](const std::string&) { return chat("global", "/reboot"); }},
      {{"exit", "stop", "shutdown"}, "stop", 0, 0, [](const std::string&) { return chat("global", "/stop"); }},
      {{"kick"}, "kick", 1, 1, [](const std::string& a) { return chat("global", "/kick " + a); }},
  };
  return rows;
}

TEST(SlashCommands, EveryWordOfEveryRowSendsItsPacketOrItsArgumentMessage) {
  for (const auto& row : expected_rows()) {
    for (const auto& word : row.words) {
      const std::string slash_word = "/" + word;
      if (row.max_args == 0) {
        expect_line({slash_word, row.packet(""), std::nullopt});
        expect_line({slash_word + " now", std::nullopt, row.name + " takes at most 0 arguments."});
        expect_line({slash_word + " two words", std::nullopt, row.name + " takes at most 0 arguments."});
      } else if (row.min_args == 1) {
        expect_line({slash_word, std::nullopt, row.name + " requires at least 1 arguments."});
        expect_line({slash_word + " bob", row.packet("bob"), std::nullopt});
        // With at most one argument the whole rest of the line is that argument.
        expect_line({slash_word + " two  words ", row.packet("two  words"), std::nullopt});
      } else {
        expect_line({slash_word, row.packet("null"), std::nullopt});
        expect_line({slash_word + " yes", row.packet("true"), std::nullopt});
        expect_line({slash_word + " Off", row.packet("false"), std::nullopt});
      }
    }
  }
}

TEST(SlashCommands, TheCodeTableHasExactlyTheRowsAndWordsThePlayerKnows) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), expected_rows().size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& expected = expected_rows()[i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(table[i].name, expected.name);
    EXPECT_EQ(table[i].min_args, expected.min_args);
    EXPECT_EQ(table[i].max_args, expected.max_args);
    ASSERT_EQ(table[i].words.size(), expected.words.size());
    for (std::size_t w = 0; w < expected.words.size(); ++w) {
      EXPECT_EQ(table[i].words[w], expected.words[w]);
      EXPECT_TRUE(seen.insert(expected.words[w]).second) << expected.words[w] << " belongs to two rows";
      EXPECT_EQ(get_command_func(expected.words[w]), &table[i]);
    }
  }
}

TEST(SlashCommands, ChatLinesAndUnknownOrMistypedCommands) {
  const LineCase cases[] = {
      {"hello", chat("local", "hello"), std::nullopt},
      {"  hello \t", chat("local", "hello"), std::nullopt},
      {"hello /g there", chat("local", "hello /g there"), std::nullopt},
      {"caf\xc3\xa9", chat("local", "caf\\u00e9"), std::nullopt},
      {"/g hello world", chat("global", "hello world"), std::nullopt},
      {"/g  hi", chat("global", " hi"), std::nullopt},  // only the first space separates
      {"/g", std::nullopt, "global_chat requires at least 1 arguments."},
      {"/admins now", std::nullopt, "admins takes at most 0 arguments."},
      {"/setvis ON", R"({"type": "set_table_visibility_cmd", "state": true})", std::nullopt},
      {"/setpw open sesame", R"({"type": "set_table_pw_cmd", "password": "open sesame"})", std::nullopt},
      {"/kick bob", chat("global", "/kick bob"), std::nullopt},
      {"/G hi", slash("G", "hi"), std::nullopt},  // words are case-sensitive
      {"/Admins", slash("Admins", ""), std::nullopt},
      {"/roll", slash("roll", ""), std::nullopt},
      {"/roll 2d6  +1", slash("roll", "2d6  +1"), std::nullopt},
      {"/", slash("", ""), std::nullopt},
      {"/ g hi", slash("", "g hi"), std::nullopt},
      {"//g hi", slash("/g", "hi"), std::nullopt},
      {"/g\thi", slash("g\\thi", ""), std::nullopt},  // only a space ends the word
  };
  for (const auto& c : cases) expect_line(c);
}

TEST(SlashCommands, AnInvalidVisibilityListsTheTruthWordsAndSendsNothing) {
  for (const std::string line : {"/setvis maybe", "/setvis on off", "/setvisible 2", "/setvis  on"}) {
    SCOPED_TRACE(line);
    RecordingTarget target;
    on_chat_enter(target, line);
    EXPECT_TRUE(target.sent.empty());
    ASSERT_EQ(target.spoken.size(), 1u);
    const std::string& message = target.spoken.front();
    const auto first = message.find('\n');
    const auto second = message.find('\n', first + 1);
    ASSERT_NE(second, std::string::npos) << message;
    EXPECT_EQ(message.substr(0, first), "Invalid state value.");
    auto words_of = [](std::string line_text, const std::string& label) {
      std::set<std::string> words;
      EXPECT_EQ(line_text.rfind(label, 0), 0u) << line_text;
      EXPECT_EQ(line_text.back(), '.') << line_text;
      line_text = line_text.substr(label.size(), line_text.size() - label.size() - 1);
      for (std::size_t start = 0;;) {
        const auto comma = line_text.find(", ", start);
        words.insert(line_text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 2;
      }
      return words;
    };
    EXPECT_EQ(words_of(message.substr(first + 1, second - first - 1), "Positive values: "),
              (std::set<std::string>{"1", "t", "y", "on", "yes", "true", "enable", "enabled"}));
    EXPECT_EQ(words_of(message.substr(second + 1), "Negative values: "),
              (std::set<std::string>{"0", "f", "n", "no", "off", "false", "disable", "disabled"}));
  }
}

TEST(SlashCommands, TruthWordsInAnyCase) {
  struct Case {
    const char* argument;
    bool accepted;
    std::optional<bool> state;
  };
  const Case cases[] = {
      {"", true, std::nullopt},  {"1", true, true},    {"t", true, true},         {"Y", true, true},
      {"on", true, true},        {"YES", true, true},  {"True", true, true},      {"enable", true, true},
      {"ENABLED", true, true},   {"0", true, false},   {"F", true, false},        {"n", true, false},
      {"No", true, false},       {"oFF", true, false}, {"false", true, false},    {"Disable", true, false},
      {"disabled", true, false}, {"maybe", false, {}}, {"2", false, {}},          {"onn", false, {}},
      {" on", false, {}},        {"on ", false, {}},   {"yes please", false, {}}, {"\xc3\x9f", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("argument [") + c.argument + "]");
    const TruthValue value = convert_to_bool(c.argument);
    EXPECT_EQ(value.accepted, c.accepted);
    EXPECT_EQ(value.state, c.state);
  }
}

TEST(SlashCommands, ArgumentsAreCutAtSpacesUpToTheMaximum) {
  struct Case {
    const char* args;
    int min_args;
    int max_args;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"", 0, 0, {}},
      {"", 1, 1, {}},
      {"a", 0, 0, {"a"}},
      {"a b c", 0, 0, {"a", "b", "c"}},
      {" a", 0, 0, {"", "a"}},
      {"a  b", 0, 0, {"a", "", "b"}},
      {"a b c", 1, 1, {"a b c"}},
      {" a ", 0, 1, {" a "}},
      {"a b c", 0, 2, {"a", "b c"}},
      {"a  b", 0, 2, {"a", " b"}},
      {"a b c d", 0, 3, {"a", "b", "c d"}},
      {"a b c", 2, 1, {"a", "b c"}},  // a maximum below the minimum is raised to it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.args + "] " + std::to_string(c.min_args) + "-" + std::to_string(c.max_args));
    EXPECT_EQ(split_arguments(c.args, c.min_args, c.max_args), c.parts);
  }
}

std::vector<std::string> last_args;
void record_args(CommandTarget&, const std::vector<std::string>& args) { last_args = args; }

TEST(SlashCommands, AMaximumBelowTheMinimumCountsAsTheMinimum) {
  static constexpr std::string_view words[] = {"pair"};
  const CommandRow row{words, "pair", 2, 0, record_args};
  struct Case {
    const char* args;
    bool runs;
    std::vector<std::string> parts;
    const char* speech;
  };
  const Case cases[] = {
      {"a b", true, {"a", "b"}, nullptr},
      {"a b c", true, {"a", "b c"}, nullptr},
      {"a", false, {}, "pair requires at least 2 arguments."},
      {"", false, {}, "pair requires at least 2 arguments."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    RecordingTarget target;
    last_args = {"untouched"};
    EXPECT_EQ(arg_parser(target, row, c.args), c.runs);
    if (c.runs) {
      EXPECT_EQ(last_args, c.parts);
      EXPECT_TRUE(target.spoken.empty());
    } else {
      EXPECT_EQ(last_args, std::vector<std::string>{"untouched"});
      EXPECT_EQ(target.spoken, std::vector<std::string>{c.speech});
    }
  }
}

TEST(SlashCommands, WhiteSpaceOnlyStaysInTheInputAndSendsNothing) {
  for (const char* line : {"", " ", "   ", "\t \n"}) {
    RecordingTarget target;
    EXPECT_FALSE(on_chat_enter(target, line));
    EXPECT_TRUE(target.sent.empty());
    EXPECT_TRUE(target.spoken.empty());
  }
}

TEST(SlashCommands, OfflineLinesAreDroppedSilentlyAndTheInputIsEmptied) {
  for (const char* line : {"hello", "/g hi", "/roll", "/kick bob", "/setvis off"}) {
    SCOPED_TRACE(line);
    RecordingTarget target;
    target.online = false;
    EXPECT_TRUE(on_chat_enter(target, line));
    EXPECT_TRUE(target.sent.empty());
    EXPECT_TRUE(target.spoken.empty());
  }
}

TEST(SlashCommands, AFailingCommandIsLoggedAndSpokenAndGoesNoFurther) {
  RecordingTarget target;
  target.throw_on_send = true;
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(EXPECT_TRUE(on_chat_enter(target, "/shout hi")));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" - corvanta - ERROR - Error executing slash command shout: the connection went away\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(target.spoken, (std::vector<std::string>{"Error in command shout.", "the connection went away"}));
  EXPECT_FALSE(target.interrupted);

  // A command word the server handles fails the same way.
  target.spoken.clear();
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(process_command(target, "roll", "2d6"));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error executing slash command roll: "), std::string::npos);
  EXPECT_EQ(target.spoken, (std::vector<std::string>{"Error in command roll.", "the connection went away"}));
}

TEST(SlashCommands, TheArgumentMessagesSpeakThePlayersLanguage) {
  Localization::init("vi", locales_folder());
  const struct {
    const char* line;
    const char* first_line;
  } cases[] = {
      {"/g", "Lệnh global_chat cần ít nhất 1 tham số."},
      {"/admins now", "Lệnh admins nhận nhiều nhất 0 tham số."},
      {"/setvis maybe", "Giá trị trạng thái không hợp lệ."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RecordingTarget target;
    on_chat_enter(target, c.line);
    EXPECT_TRUE(target.sent.empty());
    ASSERT_EQ(target.spoken.size(), 1u);
    EXPECT_EQ(target.spoken.front().substr(0, target.spoken.front().find('\n')), c.first_line);
  }
  Localization::init("en", locales_folder());
}

}  // namespace
}  // namespace corvanta::commands
