// The parser against Fluent's reference syntax trees: every fixture, in process and
// through the ftl-ast tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/l10n/fluent_json.hpp"
#include "client/l10n/fluent_parser.hpp"

namespace fs = std::filesystem;
using corvanta::Json;

namespace {

const fs::path FIXTURES = fs::path(CORVANTA_SHARED_DIR) / "fluent" / "fixtures";

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The source of a fixture as its reference tree expects it. The stored copy of
// crlf.ftl has lost its CR bytes; its name and its tree say every line ends in CRLF.
std::string fixture_source(const fs::path& path) {
  std::string source = read_file(path);
  if (path.filename() == "crlf.ftl" && source.find('\r') == std::string::npos) {
    std::string restored;
    for (const char c : source) {
      if (c == '\n') restored += '\r';
      restored += c;
    }
    source = std::move(restored);
  }
  return source;
}

std::vector<fs::path> fixture_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(FIXTURES)) {
    if (entry.path().extension() == ".ftl") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

Json reference_tree(const fs::path& ftl) {
  fs::path json = ftl;
  json.replace_extension(".json");
  return Json::parse(read_file(json));
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

TEST(FluentParser, EveryReferenceFixtureGivesTheReferenceTree) {
  const auto files = fixture_files();
  ASSERT_FALSE(files.empty()) << "no fixtures in " << FIXTURES;
  for (const auto& file : files) {
    const Json tree = corvanta::fluent::to_json(corvanta::fluent::parse_resource(fixture_source(file)));
    EXPECT_EQ(tree, reference_tree(file)) << file.filename() << "\n" << tree.dump(2);
  }
}

TEST(FtlAstTool, PrintsTheReferenceTreeOfEveryFixture) {
  const fs::path tool = fs::path(CORVANTA_BINARY_DIR) / "tools" / "ftl-ast";
  ASSERT_TRUE(fs::exists(tool)) << tool;
  const fs::path scratch = fs::temp_directory_path() / ("ftl-ast-test-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  for (const auto& file : fixture_files()) {
    const fs::path copy = scratch / file.filename();
    std::ofstream(copy, std::ios::binary) << fixture_source(file);
    const std::string printed = run("'" + tool.string() + "' '" + copy.string() + "'");
    const Json tree = Json::parse(printed, nullptr, false);
    EXPECT_EQ(tree, reference_tree(file)) << file.filename();
    // Byte for byte the reference file: key order, four-space indentation, UTF-8.
    fs::path json = file;
    EXPECT_EQ(printed, read_file(json.replace_extension(".json"))) << file.filename();
  }
  fs::remove_all(scratch);
}

TEST(FluentParser, RealWorldResourceIsJunkOnlyWhereItBreaksTheGrammar) {
  const std::string source = read_file(fs::path(CORVANTA_SHARED_DIR) / "fluent" / "benchmark" / "gecko_strings.ftl");
  ASSERT_FALSE(source.empty());
  const auto resource = corvanta::fluent::parse_resource(source);
  std::vector<std::string> junk;
  std::size_t messages = 0;
  for (const auto& entry : resource.body) {
    if (const auto* piece = std::get_if<corvanta::fluent::Junk>(&entry)) junk.push_back(piece->content);
    messages += std::holds_alternative<corvanta::fluent::Message>(entry) ? 1 : 0;
  }
  // The one message in that file that lacks its "=".
  EXPECT_EQ(junk, std::vector<std::string>{"default-content-process-count\n    .label = { $num } (default)\n"});
  EXPECT_GT(messages, 100u);
}

// Inputs that end abruptly or hold stray bytes still give a tree whose entries
// cover the input (junk keeps every byte it skipped).
TEST(FluentParser, TruncatedInputsKeepTheirTextInJunk) {
  const std::string source = read_file(FIXTURES / "select_expressions.ftl");
  for (std::size_t cut = 0; cut < source.size(); cut += 7) {
    const auto resource = corvanta::fluent::parse_resource(std::string_view(source).substr(0, cut));
    for (const auto& entry : resource.body) {
      if (const auto* junk = std::get_if<corvanta::fluent::Junk>(&entry)) {
        EXPECT_NE(source.find(junk->content), std::string::npos);
      }
    }
  }
  const auto binary = corvanta::fluent::parse_resource(std::string("key = a\0b\xff\n", 11));
  ASSERT_EQ(binary.body.size(), 1u);
}

// Nesting that no real resource has ends as junk instead of exhausting the stack;
// ordinary nesting parses.
TEST(FluentParser, DeepNestingBecomesJunk) {
  struct Case {
    std::string source;
    bool is_message;
  };
  const auto nested = [](int depth, const char* open, const char* close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  const std::vector<Case> cases{
      {"key = " + nested(20, "{", "}") + "\nnext = ok\n", true},
      {"key = " + nested(20000, "{", "}") + "\nnext = ok\n", false},
      {"key = {" + nested(20, "F(", ")") + "}\nnext = ok\n", true},
      {"key = {" + nested(20000, "F(", ")") + "}\nnext = ok\n", false},
  };
  for (const auto& c : cases) {
    const auto resource = corvanta::fluent::parse_resource(c.source);
    ASSERT_EQ(resource.body.size(), 2u);
    EXPECT_EQ(std::holds_alternative<corvanta::fluent::Message>(resource.body[0]), c.is_message) << c.source.size();
    EXPECT_TRUE(std::holds_alternative<corvanta::fluent::Message>(resource.body[1]));
  }
}

}  // namespace
