// The message keys the code uses against the locale files: every key the code asks
// for has a message in every shipped locale, and no message uses an argument the
// code does not pass. locales/keys.txt is the contract between the two.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/l10n/fluent_parser.hpp"

namespace fs = std::filesystem;
namespace fluent = corvanta::fluent;

namespace {

const fs::path SOURCE = CORVANTA_SOURCE_DIR;
const std::vector<std::string> SHIPPED_LOCALES{"en", "vi", "es"};

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

struct KeyList {
  std::map<std::string, std::set<std::string>> arguments;  // key -> argument names
  std::set<std::string> computed_prefixes;
  std::map<std::string, std::string> aliases;
};

KeyList read_key_list(const fs::path& path) {
  KeyList list;
  std::istringstream lines(read_file(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '#') continue;
    if (first == "@computed") {
      std::string prefix;
      words >> prefix;
      list.computed_prefixes.insert(prefix);
    } else if (first == "@alias") {
      std::string key, target;
      words >> key >> target;
      list.aliases[key] = target;
    } else {
      auto& names = list.arguments[first];
      for (std::string name; words >> name;) names.insert(name);
    }
  }
  return list;
}

// ---- what the code asks for ----

struct CallSite {
  std::string key;  // for computed keys: the literal prefix
  bool computed = false;
  bool literal_arguments = false;  // no arguments, or a braced list of literal names
  std::set<std::string> arguments;
  std::string where;
};

// The text of the braced list that starts at `open`, or empty when unbalanced.
std::string braced(const std::string& text, std::size_t open) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{') ++depth;
    else if (c == '}' && --depth == 0) return text.substr(open, i - open + 1);
  }
  return {};
}

// The source with comments blanked out (line breaks kept), so examples in comments
// are not taken for calls.
std::string without_comments(const std::string& text) {
  std::string out = text;
  enum class State { code, string, character, line_comment, block_comment } state = State::code;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case State::code:
        if (c == '"') state = State::string;
        else if (c == '\'') state = State::character;
        else if (c == '/' && next == '/') state = State::line_comment;
        else if (c == '/' && next == '*') state = State::block_comment;
        if (state == State::line_comment || state == State::block_comment) out[i] = out[i + 1] = ' ', ++i;
        break;
      case State::string:
      case State::character:
        if (c == '\\') ++i;
        else if ((c == '"' && state == State::string) || (c == '\'' && state == State::character)) state = State::code;
        break;
      case State::line_comment:
        if (c == '\n') state = State::code;
        else out[i] = ' ';
        break;
      case State::block_comment:
        if (c == '*' && next == '/') {
          out[i] = out[i + 1] = ' ';
          ++i;
          state = State::code;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
    }
  }
  return out;
}

// Calls of tr("key"...) and Localization::get("key"...) in one source text.
std::vector<CallSite> find_calls(const std::string& source, const std::string& file) {
  const std::string text = without_comments(source);
  static const std::regex call(R"re((^|[^A-Za-z0-9_])(tr|Localization::get)\s*\(\s*"([^"\\]*)"\s*(\+|,|\)))re");
  static const std::regex argument_name(R"re(\{\s*"([^"\\]+)"\s*,)re");
  std::vector<CallSite> calls;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), call); match != std::sregex_iterator(); ++match) {
    CallSite site;
    site.key = (*match)[3];
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + match->position(), '\n'));
    site.where = file + ":" + std::to_string(line);
    const std::string after = (*match)[4];
    if (after == "+") {
      site.computed = true;
    } else if (after == ")") {
      site.literal_arguments = true;
    } else {
      std::size_t at = static_cast<std::size_t>(match->position() + match->length());
      while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
      if (at + 1 < text.size() && text[at] == '{') {
        const std::string list = braced(text, at);
        if (!list.empty()) {
          site.literal_arguments = true;
          for (auto name = std::sregex_iterator(list.begin(), list.end(), argument_name);
               name != std::sregex_iterator(); ++name) {
            site.arguments.insert((*name)[1]);
          }
        }
      }
    }
    calls.push_back(std::move(site));
  }
  return calls;
}

std::vector<CallSite> calls_in_code() {
  std::vector<CallSite> calls;
  for (const char* folder : {"client", "updater"}) {
    const fs::path root = SOURCE / folder;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".hpp" && extension != ".h" && extension != ".cc") continue;
      auto found = find_calls(read_file(entry.path()), fs::relative(entry.path(), SOURCE).string());
      calls.insert(calls.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  }
  return calls;
}

// ---- what the locale files hold ----

struct LocaleMessages {
  std::map<std::string, std::set<std::string>> variables;  // message -> variables it uses
  std::vector<std::string> junk;
};

void collect_variables(const fluent::Pattern& pattern, std::set<std::string>& out, std::set<std::string>& messages);

void collect_variables(const fluent::Expression& expression, std::set<std::string>& out,
                       std::set<std::string>& messages) {
  std::visit(
      [&](const auto& node) {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, fluent::VariableReference>) {
          out.insert(node.id.name);
        } else if constexpr (std::is_same_v<Node, fluent::MessageReference>) {
          messages.insert(node.id.name);
        } else if constexpr (std::is_same_v<Node, fluent::FunctionReference>) {
          for (const auto& argument : node.arguments.positional) collect_variables(argument, out, messages);
        } else if constexpr (std::is_same_v<Node, fluent::SelectExpression>) {
          collect_variables(*node.selector, out, messages);
          for (const auto& variant : node.variants) collect_variables(variant.value, out, messages);
        } else if constexpr (std::is_same_v<Node, fluent::Placeable>) {
          collect_variables(*node.expression, out, messages);
        }
        // Term references do not pass the message's arguments on.
      },
      expression.node);
}

void collect_variables(const fluent::Pattern& pattern, std::set<std::string>& out, std::set<std::string>& messages) {
  for (const auto& element : pattern.elements) {
    if (const auto* placeable = std::get_if<fluent::Placeable>(&element)) {
      collect_variables(*placeable->expression, out, messages);
    }
  }
}

LocaleMessages read_locale(const std::string& code) {
  const auto resource = fluent::parse_resource(read_file(SOURCE / "locales" / code / "client.ftl"));
  LocaleMessages result;
  std::map<std::string, const fluent::Message*> by_name;
  for (const auto& entry : resource.body) {
    if (const auto* message = std::get_if<fluent::Message>(&entry)) by_name[message->id.name] = message;
    if (const auto* junk = std::get_if<fluent::Junk>(&entry)) result.junk.push_back(junk->content);
  }
  // Variables of referenced messages count too: they see the same arguments.
  for (const auto& [name, message] : by_name) {
    std::set<std::string> variables;
    std::set<std::string> pending{name};
    std::set<std::string> done;
    while (!pending.empty()) {
      const std::string next = *pending.begin();
      pending.erase(pending.begin());
      if (!done.insert(next).second) continue;
      const auto found = by_name.find(next);
      if (found == by_name.end() || !found->second->value) continue;
      std::set<std::string> referenced;
      collect_variables(*found->second->value, variables, referenced);
      pending.insert(referenced.begin(), referenced.end());
    }
    result.variables[name] = std::move(variables);
  }
  return result;
}

std::string join(const std::set<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// ---- the checks ----

TEST(MessageKeyScanner, FindsLiteralCallsAndTheirArgumentNames) {
  const std::string code = R"(
    auto a = tr("plain");
    auto b = corvanta::tr("with-args", {{"version", VERSION}, {"count", 3}});
    auto c = Localization::get(
        "multi-line", {{"name", name}});
    auto d = tr("computed-" + name);
    auto e = tr("passed-on", args);
    auto f = attr("not-a-call");
    auto g = tr("nested", {{"text", f("x", {1})}, {"n", 1}});
    // tr("in-line-comment")
    auto h = connect("ws://host"); /* tr("in-block-comment") */ auto i = '"';
    auto j = tr("after-comments");
  )";
  const auto calls = find_calls(code, "sample.cpp");
  ASSERT_EQ(calls.size(), 7u);
  struct Expected {
    const char* key;
    bool computed;
    bool literal;
    std::set<std::string> arguments;
  };
  const std::vector<Expected> expected{
      {"plain", false, true, {}},
      {"with-args", false, true, {"version", "count"}},
      {"multi-line", false, true, {"name"}},
      {"computed-", true, false, {}},
      {"passed-on", false, false, {}},
      {"nested", false, true, {"text", "n"}},
      {"after-comments", false, true, {}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(calls[i].key, expected[i].key);
    EXPECT_EQ(calls[i].computed, expected[i].computed) << calls[i].key;
    EXPECT_EQ(calls[i].literal_arguments, expected[i].literal) << calls[i].key;
    EXPECT_EQ(calls[i].arguments, expected[i].arguments) << calls[i].key;
  }
  EXPECT_EQ(calls[2].where, "sample.cpp:4");
}

TEST(MessageKeys, EveryListedKeyHasAMessageInEveryShippedLocale) {
  const KeyList keys = read_key_list(SOURCE / "locales" / "keys.txt");
  ASSERT_FALSE(keys.arguments.empty());
  for (const auto& code : SHIPPED_LOCALES) {
    const LocaleMessages locale = read_locale(code);
    EXPECT_TRUE(locale.junk.empty()) << code << ": unparsable entry: " << (locale.junk.empty() ? "" : locale.junk[0]);
    for (const auto& [key, arguments] : keys.arguments) {
      const auto found = locale.variables.find(key);
      if (found == locale.variables.end()) {
        ADD_FAILURE() << code << " has no message " << key;
        continue;
      }
      for (const auto& variable : found->second) {
        EXPECT_TRUE(arguments.count(variable))
            << code << ": " << key << " uses $" << variable
            << ", which the code does not pass (keys.txt lists: " << join(arguments) << ")";
      }
    }
    for (const auto& [name, variables] : locale.variables) {
      EXPECT_TRUE(keys.arguments.count(name)) << code << " has message " << name << ", which keys.txt does not list";
    }
    for (const auto& [alias, target] : keys.aliases) {
      EXPECT_FALSE(locale.variables.count(alias)) << code << ": the alias " << alias << " would never be shown";
      EXPECT_TRUE(keys.arguments.count(target)) << alias << " -> " << target;
    }
  }
}

TEST(MessageKeys, EveryKeyTheCodeUsesIsListedWithTheArgumentsItPasses) {
  const KeyList keys = read_key_list(SOURCE / "locales" / "keys.txt");
  std::map<std::string, LocaleMessages> locales;
  for (const auto& code : SHIPPED_LOCALES) locales[code] = read_locale(code);
  for (const auto& call : calls_in_code()) {
    if (call.computed) {
      EXPECT_TRUE(keys.computed_prefixes.count(call.key))
          << call.where << ": key built from \"" << call.key << "\" is not an @computed prefix in keys.txt";
      continue;
    }
    std::string key = call.key;
    if (const auto alias = keys.aliases.find(key); alias != keys.aliases.end()) key = alias->second;
    const auto listed = keys.arguments.find(key);
    if (listed == keys.arguments.end()) {
      ADD_FAILURE() << call.where << ": key " << call.key << " is not in keys.txt";
      continue;
    }
    if (!call.literal_arguments) continue;
    for (const auto& argument : call.arguments) {
      EXPECT_TRUE(listed->second.count(argument))
          << call.where << ": " << call.key << " passes " << argument << ", which keys.txt does not list";
    }
    for (const auto& [code, locale] : locales) {
      const auto message = locale.variables.find(key);
      if (message == locale.variables.end()) continue;  // reported by the test above
      for (const auto& variable : message->second) {
        EXPECT_TRUE(call.arguments.count(variable)) << call.where << ": " << call.key << " does not pass $" << variable
                                                    << " that the " << code << " message uses";
      }
    }
  }
}

}  // namespace
