#include "client/commands/slash_commands.hpp"

#include "client/core/log.hpp"
#include "client/l10n/localization.hpp"
#include "client/net/packets.hpp"

#include <algorithm>
#include <array>
#include <exception>

namespace corvanta::commands {
namespace {

using Args = std::vector<std::string>;

// The one argument of a command that takes at most one (arg_parser fills it in).
const std::string& only(const Args& args) {
  static const std::string none;
  return args.empty() ? none : args.front();
}

void say(CommandTarget& target, const std::string& text) { target.speak(text, false); }

void send_global_chat(CommandTarget& target, std::string_view message) {
  target.send_packet(packets::chat("global", message));
}

void admins(CommandTarget& target, const Args&) { target.send_packet(packets::admins_cmd()); }
void broadcast(CommandTarget& target, const Args& args) { target.send_packet(packets::broadcast_cmd(only(args))); }
void global_chat(CommandTarget& target, const Args& args) { send_global_chat(target, only(args)); }

std::string joined(std::span<const std::string_view> words) {
  std::string text;
  for (const auto word : words) {
    if (!text.empty()) text += ", ";
    text += word;
  }
  return text;
}

void set_table_visibility(CommandTarget& target, const Args& args) {
  const TruthValue value = convert_to_bool(only(args));
  if (!value.accepted) {
    say(target, corvanta::tr("slash-invalid-state") + "\n" +
                    corvanta::tr("slash-positive-values", {{"words", joined(true_words())}}) + "\n" +
                    corvanta::tr("slash-negative-values", {{"words", joined(false_words())}}));
    return;
  }
  target.send_packet(packets::set_table_visibility_cmd(value.state));
}

void check_table_visibility(CommandTarget& target, const Args&) {
  target.send_packet(packets::check_table_visibility_cmd());
}
void set_table_pw(CommandTarget& target, const Args& args) {
  target.send_packet(packets::set_table_pw_cmd(only(args)));
}
void remove_table_pw(CommandTarget& target, const Args&) { target.send_packet(packets::remove_table_pw_cmd()); }
void check_table_pw(CommandTarget& target, const Args&) { target.send_packet(packets::check_table_pw_cmd()); }

// The server's administrators' commands travel as global chat lines.
void reboot(CommandTarget& target, const Args&) { send_global_chat(target, "/reboot"); }
void stop(CommandTarget& target, const Args&) { send_global_chat(target, "/stop"); }
void kick(CommandTarget& target, const Args& args) { send_global_chat(target, "/kick " + only(args)); }

constexpr std::array<std::string_view, 12> kAdminsWords{"adm",      "dev",      "adms",      "devs",
                                                        "admin",    "admins",   "admlist",   "devlist",
                                                        "admslist", "devslist", "adminlist", "adminslist"};
constexpr std::array<std::string_view, 6> kBroadcastWords{"alert",    "bcast",     "notify",
                                                          "announce", "broadcast", "announcement"};
constexpr std::array<std::string_view, 4> kGlobalChatWords{"g", "s", "shout", "global"};
constexpr std::array<std::string_view, 2> kSetVisibleWords{"setvisible", "setvis"};
constexpr std::array<std::string_view, 2> kCheckVisibleWords{"checkvisible", "checkvis"};
constexpr std::array<std::string_view, 1> kSetPwWords{"setpw"};
constexpr std::array<std::string_view, 1> kRemovePwWords{"removepw"};
constexpr std::array<std::string_view, 1> kCheckPwWords{"checkpw"};
constexpr std::array<std::string_view, 2> kRebootWords{"reboot", "restart"};
constexpr std::array<std::string_view, 3> kStopWords{"exit", "stop", "shutdown"};
constexpr std::array<std::string_view, 1> kKickWords{"kick"};

const std::array<CommandRow, 11> kCommands{{
    {kAdminsWords, "admins", 0, 0, admins},
    {kBroadcastWords, "broadcast", 1, 1, broadcast},
    {kGlobalChatWords, "global_chat", 1, 1, global_chat},
    {kSetVisibleWords, "set_table_visibility", 0, 1, set_table_visibility},
    {kCheckVisibleWords, "check_table_visibility", 0, 0, check_table_visibility},
    {kSetPwWords, "set_table_pw", 1, 1, set_table_pw},
    {kRemovePwWords, "remove_table_pw", 0, 0, remove_table_pw},
    {kCheckPwWords, "check_table_pw", 0, 0, check_table_pw},
    {kRebootWords, "reboot", 0, 0, reboot},
    {kStopWords, "stop", 0, 0, stop},
    {kKickWords, "kick", 1, 1, kick},
}};

constexpr std::array<std::string_view, 8> kTrueWords{"1", "t", "y", "on", "yes", "true", "enable", "enabled"};
constexpr std::array<std::string_view, 8> kFalseWords{"0", "f", "n", "no", "off", "false", "disable", "disabled"};

// ASCII is enough: every truth word is ASCII, and no other character lowers to one.
std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lowered;
}

bool contains(std::span<const std::string_view> words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

void report_failure(CommandTarget& target, std::string_view word, std::string_view error) {
  log::error("corvanta", "Error executing slash command " + std::string(word) + ": " + std::string(error));
  try {
    say(target, corvanta::tr("slash-command-error", {{"command", std::string(word)}}));
    say(target, std::string(error));
  } catch (...) {
    // Speech that fails while reporting a failure has nowhere left to go.
  }
}

}  // namespace

std::span<const CommandRow> command_table() { return kCommands; }
std::span<const std::string_view> true_words() { return kTrueWords; }
std::span<const std::string_view> false_words() { return kFalseWords; }

const CommandRow* get_command_func(std::string_view word) {
  for (const auto& row : kCommands) {
    if (contains(row.words, word)) return &row;
  }
  return nullptr;
}

bool on_chat_enter(CommandTarget& target, std::string_view input) {
  const std::string text = values::trim(input);
  if (text.empty()) return false;
  if (text.front() == '/') {
    const std::string_view line = std::string_view(text).substr(1);
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
      process_command(target, line, {});
    } else {
      process_command(target, line.substr(0, space), line.substr(space + 1));
    }
  } else {
    send_chat_message(target, text);
  }
  return true;
}

void send_chat_message(CommandTarget& target, std::string_view text) {
  if (text.empty()) return;
  target.send_packet(packets::chat("local", text));
}

void process_command(CommandTarget& target, std::string_view word, std::string_view args) {
  try {
    if (const CommandRow* row = get_command_func(word)) {
      arg_parser(target, *row, args);
    } else {
      target.send_packet(packets::slash_command(word, args));
    }
  } catch (const std::exception& error) {
    report_failure(target, word, error.what());
  } catch (...) {
    report_failure(target, word, "unknown error");
  }
}

std::vector<std::string> split_arguments(std::string_view args, int min_args, int max_args) {
  const int maximum = std::max(min_args, max_args);
  std::vector<std::string> parts;
  if (args.empty()) return parts;
  for (;;) {
    const bool last = maximum >= 1 && static_cast<int>(parts.size()) == maximum - 1;
    const auto space = last ? std::string_view::npos : args.find(' ');
    if (space == std::string_view::npos) {
      parts.emplace_back(args);
      return parts;
    }
    parts.emplace_back(args.substr(0, space));
    args.remove_prefix(space + 1);
  }
}

bool arg_parser(CommandTarget& target, const CommandRow& row, std::string_view args) {
  const int maximum = std::max(row.min_args, row.max_args);
  std::vector<std::string> parts = split_arguments(args, row.min_args, row.max_args);
  const int count = static_cast<int>(parts.size());
  if (count < row.min_args) {
    say(target, corvanta::tr("slash-too-few-arguments",
                             {{"command", std::string(row.name)}, {"count", std::to_string(row.min_args)}}));
    return false;
  }
  if (count > maximum) {
    say(target, corvanta::tr("slash-too-many-arguments",
                             {{"command", std::string(row.name)}, {"count", std::to_string(maximum)}}));
    return false;
  }
  if (maximum == 1 && parts.empty()) parts.emplace_back();
  row.action(target, parts);
  return true;
}

TruthValue convert_to_bool(std::string_view argument) {
  if (argument.empty()) return {};
  const std::string word = lower_ascii(argument);
  if (contains(kTrueWords, word)) return {true, true};
  if (contains(kFalseWords, word)) return {true, false};
  return {false, std::nullopt};
}

}  // namespace corvanta::commands
