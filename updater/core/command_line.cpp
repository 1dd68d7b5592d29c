#include "updater/core/command_line.hpp"

#include "updater/core/system_files.hpp"

#include <array>
#include <charconv>
#include <optional>

namespace corvanta::updater {
namespace {

struct OptionSpec {
  const char* name;
  const char* metavar;
  bool required;
  const char* help;
};

constexpr std::array<OptionSpec, 5> OPTIONS{{
    {"--zip", "ZIP", true, "Path to the update zip file"},
    {"--target", "TARGET", true, "Target directory (contains executable)"},
    {"--exe", "EXE", true, "Name of the executable to launch"},
    {"--pid", "PID", false, "Process ID to wait for shutdown"},
    {"--extract-dir", "EXTRACT_DIR", false, "Directory to extract to (defaults to target)"},
}};

constexpr const char* PROGRAM = "updater";
constexpr const char* DESCRIPTION = "Corvanta Auto-Updater";

const OptionSpec* find_option(std::string_view name) {
  for (const auto& option : OPTIONS) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

CommandLine failure(const std::string& error) {
  CommandLine result;
  result.action = CommandLine::Action::fail;
  result.message = usage_line() + "\n" + PROGRAM + ": error: " + error + "\n";
  return result;
}

std::optional<int> parse_whole_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string usage_line() {
  std::string line = std::string("usage: ") + PROGRAM + " [-h]";
  for (const auto& option : OPTIONS) {
    std::string item = std::string(option.name) + " " + option.metavar;
    line += option.required ? " " + item : " [" + item + "]";
  }
  return line;
}

std::string help_text() {
  std::string text = usage_line() + "\n\n" + DESCRIPTION + "\n\noptions:\n";
  auto row = [&text](const std::string& left, const char* help) {
    std::string line = "  " + left;
    if (line.size() < 24) {
      line.resize(24, ' ');
    } else {
      line += "\n" + std::string(24, ' ');
    }
    text += line + help + "\n";
  };
  row("-h, --help", "show this help message and exit");
  for (const auto& option : OPTIONS) row(std::string(option.name) + " " + option.metavar, option.help);
  return text;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  std::array<std::optional<std::string>, OPTIONS.size()> values;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      CommandLine help;
      help.action = CommandLine::Action::show_help;
      help.message = help_text();
      return help;
    }
    std::string_view name = arg;
    std::optional<std::string> value;
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
    }
    const OptionSpec* option = find_option(name);
    if (option == nullptr) return failure("unrecognized arguments: " + std::string(arg));
    if (!value) {
      if (i + 1 >= args.size() || (args[i + 1].starts_with("--") && args[i + 1].size() > 2)) {
        return failure("argument " + std::string(option->name) + ": expected one argument");
      }
      value = args[++i];
    }
    values[static_cast<std::size_t>(option - OPTIONS.data())] = std::move(value);
  }

  std::string missing;
  for (std::size_t k = 0; k < OPTIONS.size(); ++k) {
    if (OPTIONS[k].required && !values[k]) missing += (missing.empty() ? "" : ", ") + std::string(OPTIONS[k].name);
  }
  if (!missing.empty()) return failure("the following arguments are required: " + missing);

  CommandLine result;
  result.action = CommandLine::Action::run;
  result.options.zip = system_files::from_utf8(*values[0]);
  result.options.target = system_files::from_utf8(*values[1]);
  result.options.exe = *values[2];
  if (values[3]) {
    auto pid = parse_whole_number(*values[3]);
    if (!pid) return failure("argument --pid: invalid int value: '" + *values[3] + "'");
    result.options.pid = *pid;
  }
  result.options.extract_dir = values[4] ? system_files::from_utf8(*values[4]) : result.options.target;
  return result;
}

}  // namespace corvanta::updater
