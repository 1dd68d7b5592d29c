#pragma once
// The chat input's commands: a line that begins with "/" is looked up in a small
// table of known commands (each turned into its own packet after its arguments are
// counted); any other command word goes to the server as a `slash_command` packet.
// Plain lines go out as local chat.
//
// Free functions over CommandTarget, which the main window implements. The argument
// messages are fixed English texts; only the error of a failed command is translated.
// No wxWidgets here.
// Thread: user-interface thread only (the target is the window).

#include "client/core/values.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::commands {

// What the commands need of the main window.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // False, sending nothing, while offline; the commands then say nothing either.
  virtual bool send_packet(const Json& packet) = 0;
  // Speech output; the commands always queue (interrupt false).
  virtual void speak(const std::string& text, bool interrupt) = 0;
};

using CommandAction = void (*)(CommandTarget& target, const std::vector<std::string>& args);

// One row of the command table.
struct CommandRow {
  std::span<const std::string_view> words;  // exact, case-sensitive command words
  std::string_view name;                    // shown in the argument messages
  int min_args;
  int max_args;
  CommandAction action;
};

// The rows in lookup order.
std::span<const CommandRow> command_table();

// The row that owns `word` (case-sensitive), or nothing.
const CommandRow* get_command_func(std::string_view word);

// Enter in the chat input: `input` without white space at both ends is sent as local
// chat, or run as a command when it begins with "/". Returns whether the input is to
// be emptied: false only when nothing but white space was typed.
bool on_chat_enter(CommandTarget& target, std::string_view input);

// A local chat line; nothing when `text` is empty.
void send_chat_message(CommandTarget& target, std::string_view text);

// Runs the command `word` with `args` (the text after the first space), or passes an
// unknown word on to the server.
void process_command(CommandTarget& target, std::string_view word, std::string_view args);

// The argument text cut into arguments for a command taking `min_args` to `max_args`
// (a maximum below the minimum counts as the minimum): nothing for an empty text;
// with a maximum of one or more, cut at the first max - 1 spaces only; with a maximum
// of zero, at every space.
std::vector<std::string> split_arguments(std::string_view args, int min_args, int max_args);

// Counts the arguments of `row`: speaks the argument message and returns false when
// there are too few or too many; otherwise runs the row's action (a command that
// takes at most one argument and got none gets the empty text).
bool arg_parser(CommandTarget& target, const CommandRow& row, std::string_view args);

// A truth word for the table visibility. `accepted` false: not a truth word.
struct TruthValue {
  bool accepted = true;
  std::optional<bool> state;  // nothing: no argument, the server decides
};
TruthValue convert_to_bool(std::string_view argument);

// The words convert_to_bool takes, in the order they are listed to the player.
std::span<const std::string_view> true_words();
std::span<const std::string_view> false_words();

}  // namespace corvanta::commands
