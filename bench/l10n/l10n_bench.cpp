// Parsing a real-world resource and formatting messages with arguments, the same
// work bench/l10n/reference.cjs measures for the reference JavaScript implementation.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "client/l10n/fluent_bundle.hpp"
#include "client/l10n/fluent_parser.hpp"
#include "client/l10n/localization.hpp"

namespace fluent = corvanta::fluent;
using corvanta::FluentArgs;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

const std::string& gecko_strings() {
  static const std::string text = read_file(std::string(CORVANTA_SHARED_DIR) + "/fluent/benchmark/gecko_strings.ftl");
  return text;
}

const std::string LOCALES = std::string(CORVANTA_SOURCE_DIR) + "/locales";

const fluent::Bundle& english() {
  static const auto bundle = [] {
    auto made = std::make_unique<fluent::Bundle>(std::vector<std::string>{"en"});
    made->add_resource(
        std::make_shared<const fluent::Resource>(fluent::parse_resource(read_file(LOCALES + "/en/client.ftl"))));
    return made;
  }();
  return *bundle;
}

void parse_gecko(benchmark::State& state) {
  const std::string& text = gecko_strings();
  for (auto _ : state) {
    auto resource = fluent::parse_resource(text);
    benchmark::DoNotOptimize(resource);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parse_gecko)->Name("parse")->MinTime(1.0);

void format(benchmark::State& state, const char* id, const FluentArgs& args) {
  const fluent::Bundle& bundle = english();
  std::vector<fluent::FluentError> errors;
  for (auto _ : state) {
    const fluent::Message* message = bundle.get_message(id);
    std::string text = bundle.format_pattern(*message->value, args, errors);
    benchmark::DoNotOptimize(text);
  }
  if (!errors.empty()) state.SkipWithError("formatting reported errors");
}

void format_text_args(benchmark::State& state) {
  format(state, "chat-global", {{"player", "Ann"}, {"message", "Good game, everyone!"}});
}
void format_number_args(benchmark::State& state) {
  format(state, "main-reconnecting-as-attempt", {{"username", "Ann"}, {"attempt", 3}});
}
void format_plural(benchmark::State& state) {
  format(state, "main-buffer-info", {{"name", "Chat"}, {"status", ""}, {"count", 5}});
}
BENCHMARK(format_text_args)->Name("format_text_args")->MinTime(1.0);
BENCHMARK(format_number_args)->Name("format_number_args")->MinTime(1.0);
BENCHMARK(format_plural)->Name("format_plural")->MinTime(1.0);

// The facade as the client calls it: snapshot, alias check, lookup and format.
void facade_get(benchmark::State& state) {
  corvanta::Localization::init("en", LOCALES);
  const FluentArgs args{{"username", "Ann"}, {"attempt", 3}};
  for (auto _ : state) {
    std::string text = corvanta::Localization::get("main-reconnecting-as-attempt", args);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(facade_get)->Name("facade_get")->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
