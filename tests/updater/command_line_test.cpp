#include "updater/core/command_line.hpp"

#include <gtest/gtest.h>

namespace corvanta::updater {
namespace {

using Action = CommandLine::Action;

struct Case {
  const char* what;
  std::vector<std::string> args;
  Action action;
  int pid = 0;
  const char* extract_dir = "/opt/game";
  const char* error = "";  // part of the message of a failure
};

class CommandLineCases : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCases, DecidesLikeThis) {
  const Case& c = GetParam();
  const CommandLine result = parse_command_line(c.args);
  ASSERT_EQ(result.action, c.action) << c.what << "\n" << result.message;
  if (c.action == Action::run) {
    EXPECT_EQ(result.options.zip, "/tmp/u.zip");
    EXPECT_EQ(result.options.target, "/opt/game");
    EXPECT_EQ(result.options.exe, "Corvanta");
    EXPECT_EQ(result.options.pid, c.pid);
    EXPECT_EQ(result.options.extract_dir, c.extract_dir);
  }
  if (c.action == Action::fail) {
    EXPECT_TRUE(result.message.starts_with("usage: updater")) << result.message;
    EXPECT_NE(result.message.find(c.error), std::string::npos) << result.message;
  }
}

const std::vector<std::string> REQUIRED{"--zip", "/tmp/u.zip", "--target", "/opt/game", "--exe", "Corvanta"};

std::vector<std::string> with(std::vector<std::string> more) {
  std::vector<std::string> args = REQUIRED;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCases,
    ::testing::Values(
        Case{"required only: no wait, unpack into the program folder", REQUIRED, Action::run},
        Case{"pid and extraction folder", with({"--pid", "4242", "--extract-dir", "/opt/game/sounds"}), Action::run,
             4242, "/opt/game/sounds"},
        Case{"option=value form",
             {"--zip=/tmp/u.zip", "--target=/opt/game", "--exe=Corvanta", "--pid=7"},
             Action::run,
             7},
        Case{"pid 0 is no wait", with({"--pid", "0"}), Action::run, 0},
        Case{"a later repetition wins", with({"--pid", "1", "--pid", "2"}), Action::run, 2},
        Case{"help wins over everything", {"--zip", "x", "-h"}, Action::show_help},
        Case{"nothing at all", {}, Action::fail, 0, "", "required: --zip, --target, --exe"},
        Case{"missing --exe", {"--zip", "/tmp/u.zip", "--target", "/opt/game"}, Action::fail, 0, "", "--exe"},
        Case{"pid not a number", with({"--pid", "abc"}), Action::fail, 0, "", "--pid"},
        Case{"pid with trailing text", with({"--pid", "12x"}), Action::fail, 0, "", "--pid"},
        Case{"pid not whole", with({"--pid", "1.5"}), Action::fail, 0, "", "--pid"},
        Case{"pid too large for a process id", with({"--pid", "99999999999999"}), Action::fail, 0, "", "--pid"},
        Case{"empty pid", with({"--pid", ""}), Action::fail, 0, "", "--pid"},
        Case{"option without its value", with({"--pid"}), Action::fail, 0, "", "expected one argument"},
        Case{"value swallowed by the next option",
             {"--zip", "--target", "/opt/game", "--exe", "C"},
             Action::fail,
             0,
             "",
             "--zip: expected one argument"},
        Case{"unknown option", with({"--force"}), Action::fail, 0, "", "unrecognized arguments: --force"}));

TEST(CommandLineHelp, NamesTheProgramAndEveryOption) {
  const std::string help = parse_command_line({"--help"}).message;
  for (const char* text : {"Corvanta Auto-Updater", "Path to the update zip file",
                           "Target directory (contains executable)", "Name of the executable to launch",
                           "Process ID to wait for shutdown", "Directory to extract to (defaults to target)"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace corvanta::updater
