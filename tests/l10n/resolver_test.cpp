// The resolver: how messages with arguments, references, selections and numbers
// come out per locale, and which errors are reported on the way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/l10n/fluent_bundle.hpp"
#include "client/l10n/fluent_parser.hpp"

using corvanta::FluentArgs;
namespace fluent = corvanta::fluent;

namespace {

struct Formatted {
  std::string text;
  std::vector<fluent::FluentError> errors;
};

Formatted format(const std::string& locale, const std::string& ftl, const std::string& id,
                 const FluentArgs& args = {}) {
  fluent::Bundle bundle({locale, "en"});
  bundle.add_resource(std::make_shared<const fluent::Resource>(fluent::parse_resource(ftl)));
  Formatted result;
  const fluent::Message* message = bundle.get_message(id);
  if (!message || !message->value) {
    result.text = "<no message " + id + ">";
    return result;
  }
  result.text = bundle.format_pattern(*message->value, args, result.errors);
  return result;
}

struct Case {
  const char* what;
  const char* locale;
  const char* ftl;
  const char* id;
  FluentArgs args;
  const char* expected;
  const char* error;  // the reported errors, joined; empty when none
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const Formatted result = format(c.locale, c.ftl, c.id, c.args);
    EXPECT_EQ(result.text, c.expected) << c.what << " [" << c.locale << "]";
    EXPECT_EQ(fluent::describe(result.errors), c.error) << c.what << " [" << c.locale << "]";
  }
}

const char* const PLURALS = R"(
items = { $n ->
    [0] no items
    [one] one item
    [two] two items
    [few] few items
    [many] many items
   *[other] other items
}
)";

TEST(FluentResolver, PluralCategoriesComeFromTheLocale) {
  check({
      {"english one", "en", PLURALS, "items", {{"n", 1}}, "one item", ""},
      {"english other", "en", PLURALS, "items", {{"n", 2}}, "other items", ""},
      {"english fraction", "en", PLURALS, "items", {{"n", 1.5}}, "other items", ""},
      {"numeric key wins over the category", "en", PLURALS, "items", {{"n", 0}}, "no items", ""},
      {"vietnamese has only other", "vi", PLURALS, "items", {{"n", 1}}, "other items", ""},
      {"vietnamese two", "vi", PLURALS, "items", {{"n", 2}}, "other items", ""},
      {"spanish one", "es", PLURALS, "items", {{"n", 1}}, "one item", ""},
      {"spanish other", "es", PLURALS, "items", {{"n", 5}}, "other items", ""},
      {"spanish millions are many", "es", PLURALS, "items", {{"n", 1000000}}, "many items", ""},
      {"a text selector matches no category", "en", PLURALS, "items", {{"n", "one"}}, "one item", ""},
      {"missing selector takes the default", "en", PLURALS, "items", {}, "other items", "Unknown variable: $n"},
      {"ordinal type",
       "en",
       "m = { NUMBER($n, type: \"ordinal\") ->\n [one] {$n}st\n [two] {$n}nd\n [few] {$n}rd\n *[other] {$n}th\n}\n",
       "m",
       {{"n", 22}},
       "22nd",
       ""},
      {"category of the formatted number",
       "en",
       "m = { NUMBER($n, minimumFractionDigits: 1) ->\n [one] one\n *[other] other\n}\n",
       "m",
       {{"n", 1}},
       "other",
       ""},
      {"string selector",
       "en",
       "m = { $g ->\n [feminine] she\n *[other] they\n}\n",
       "m",
       {{"g", "feminine"}},
       "she",
       ""},
  });
}

TEST(FluentResolver, NumbersAreWrittenForTheLocale) {
  check({
      {"default grouping", "en", "m = {$n}", "m", {{"n", 1234567.891}}, "1,234,567.891", ""},
      {"three fraction digits at most", "en", "m = {$n}", "m", {{"n", 0.123456}}, "0.123", ""},
      {"spanish groups from five digits", "es", "m = {$n} {$m}", "m", {{"n", 1234}, {"m", 12345}}, "1234 12.345", ""},
      {"vietnamese separators", "vi", "m = {$n}", "m", {{"n", 1234.5}}, "1.234,5", ""},
      {"whole numbers around the first group",
       "en",
       "m = {$a} {$b} {$c} {$d}",
       "m",
       {{"a", 0}, {"b", 999}, {"c", 1000}, {"d", -5}},
       "0 999 1,000 -5",
       ""},
      {"negative zero keeps its sign", "en", "m = {$n}", "m", {{"n", -0.0}}, "-0", ""},
      {"rounded to a whole number", "vi", "m = {$n}", "m", {{"n", 999.9999}}, "1.000", ""},
      {"minimum fraction digits", "en", "m = {NUMBER($n, minimumFractionDigits: 2)}", "m", {{"n", 3}}, "3.00", ""},
      {"minimum fraction digits, spanish",
       "es",
       "m = {NUMBER($n, minimumFractionDigits: 2)}",
       "m",
       {{"n", 3}},
       "3,00",
       ""},
      {"maximum fraction digits rounds ties away from zero",
       "en",
       "m = {NUMBER($n, maximumFractionDigits: 0)}",
       "m",
       {{"n", 2.5}},
       "3",
       ""},
      {"grouping off", "en", "m = {NUMBER($n, useGrouping: \"false\")}", "m", {{"n", 12345}}, "12345", ""},
      {"significant digits", "en", "m = {NUMBER($n, maximumSignificantDigits: 2)}", "m", {{"n", 1234}}, "1,200", ""},
      {"minimum integer digits", "en", "m = {NUMBER($n, minimumIntegerDigits: 3)}", "m", {{"n", 7}}, "007", ""},
      {"percent", "en", "m = {NUMBER($n, style: \"percent\")}", "m", {{"n", 0.25}}, "25%", ""},
      {"percent, spanish", "es", "m = {NUMBER($n, style: \"percent\")}", "m", {{"n", 0.25}}, "25\u00a0%", ""},
      {"currency",
       "en",
       "m = {NUMBER($n, style: \"currency\", currency: \"EUR\")}",
       "m",
       {{"n", 3.5}},
       "\u20ac3.50",
       ""},
      {"number literal keeps its decimals", "en", "m = {1.50}", "m", {}, "1.50", ""},
      {"NUMBER of a literal", "en", "m = {NUMBER(1234)}", "m", {}, "1,234", ""},
      {"NUMBER of a text", "en", "m = {NUMBER($n)}", "m", {{"n", "x"}}, "{NUMBER()}", "Invalid argument to NUMBER"},
      {"NUMBER of a missing variable", "en", "m = {NUMBER($n)}", "m", {}, "{NUMBER($n)}", "Unknown variable: $n"},
      {"unusable options",
       "en",
       "m = {NUMBER($n, minimumFractionDigits: 5, maximumFractionDigits: 2)}",
       "m",
       {{"n", 1}},
       "{???}",
       "Invalid fraction digits"},
  });
}

TEST(FluentResolver, ReferencesTermsAndAttributes) {
  const char* ftl = R"(
-brand = { $case ->
    [genitive] Corvanty
   *[nominative] Corvanta
}
    .gender = feminine
-private = {$name}
about = About {-brand}
of = The window of {-brand(case: "genitive")}
gender = { -brand.gender ->
    [feminine] her
   *[other] its
}
hidden = {-private}
shared = {-private(name: "given")}
title = Title
    .tooltip = Tip for {$name}
uses-attribute = {title.tooltip}
uses-message = {title}!
only-attributes =
    .a = A
uses-valueless = {only-attributes}
missing-attribute = {title.nope}
missing-message = {nope}
missing-term = {-nope}
unknown-function = {FOO($name)}
escapes = {"\u0041\\\"\U01F600"}
)";
  check({
      {"term value", "en", ftl, "about", {}, "About Corvanta", ""},
      {"term with arguments", "en", ftl, "of", {}, "The window of Corvanty", ""},
      {"term attribute as selector", "en", ftl, "gender", {}, "her", ""},
      {"terms do not see the message's arguments", "en", ftl, "hidden", {{"name", "outer"}}, "{$name}", ""},
      {"term argument", "en", ftl, "shared", {{"name", "outer"}}, "given", ""},
      {"message attribute", "en", ftl, "uses-attribute", {{"name", "Ann"}}, "Tip for Ann", ""},
      {"message value", "en", ftl, "uses-message", {}, "Title!", ""},
      {"message without value", "en", ftl, "uses-valueless", {}, "{only-attributes}", "No value: only-attributes"},
      {"missing attribute", "en", ftl, "missing-attribute", {}, "{title.nope}", "Unknown attribute: title.nope"},
      {"missing message", "en", ftl, "missing-message", {}, "{nope}", "Unknown message: nope"},
      {"missing term", "en", ftl, "missing-term", {}, "{-nope}", "Unknown term: -nope"},
      {"unknown function", "en", ftl, "unknown-function", {{"name", "x"}}, "{FOO()}", "Unknown function: FOO()"},
      {"string literal escapes", "en", ftl, "escapes", {}, "A\\\"\U0001F600", ""},
  });
}

TEST(FluentResolver, ArgumentsAreInsertedAsTheyAre) {
  check({
      {"no isolation marks", "en", "m = Hello, {$name}!", "m", {{"name", "Ann"}}, "Hello, Ann!", ""},
      {"right-to-left text unchanged",
       "en",
       "m = [{$name}]",
       "m",
       {{"name", "\u05e9\u05dc\u05d5\u05dd"}},
       "[\u05e9\u05dc\u05d5\u05dd]",
       ""},
      {"braces in an argument stay text", "en", "m = {$a}", "m", {{"a", "{$b}"}}, "{$b}", ""},
      {"missing variable", "en", "m = Hello, {$name}!", "m", {}, "Hello, {$name}!", "Unknown variable: $name"},
      {"two missing variables",
       "en",
       "m = {$a} {$b}",
       "m",
       {},
       "{$a} {$b}",
       "Unknown variable: $a; Unknown variable: $b"},
  });
}

TEST(FluentResolver, CyclesAndRunawayExpansionEndInPlaceholders) {
  std::string laughs = "lol0 = LOL\n";
  for (int level = 1; level <= 6; ++level) {
    laughs += "lol" + std::to_string(level) + " =";
    for (int i = 0; i < 10; ++i) laughs += " {lol" + std::to_string(level - 1) + "}";
    laughs += "\n";
  }
  check({
      {"self reference", "en", "m = a {m} b", "m", {}, "a {???} b", "Cyclic reference"},
      {"two messages", "en", "m = {n}\nn = {m}", "m", {}, "{???}", "Cyclic reference"},
      {"through a term", "en", "m = {-t}\n-t = {m}", "m", {}, "{???}", "Cyclic reference"},
      {"through a variant", "en", "m = { 1 ->\n *[other] x{m}\n}", "m", {}, "x{???}", "Cyclic reference"},
      {"repeated reference is no cycle", "en", "m = {n}{n}\nn = N", "m", {}, "NN", ""},
      {"billion laughs",
       "en",
       laughs.c_str(),
       "lol6",
       {},
       "{???}",
       "Too many placeables expanded: 101, max allowed is 100"},
  });
}

TEST(FluentArgs, TextsAndNumbersOfEveryKindBraceInitialise) {
  const std::string owned = "Ann";
  const std::string_view viewed = "Bo";
  const long long big = 1234567;
  const FluentArgs args{{"a", owned}, {"b", viewed}, {"c", "Cy"}, {"d", 2u}, {"e", big}, {"f", 0.5f}};
  check({{"every kind", "en", "m = {$a} {$b} {$c} {$d} {$e} {$f}", "m", args, "Ann Bo Cy 2 1,234,567 0.5", ""}});
  static_assert(!std::is_constructible_v<corvanta::FluentValue, char>);
  static_assert(!std::is_constructible_v<corvanta::FluentValue, bool>);
}

TEST(FluentBundle, LaterResourceReplacesMessagesOfTheSameName) {
  fluent::Bundle bundle({"vi", "en"});
  bundle.add_resource(
      std::make_shared<const fluent::Resource>(fluent::parse_resource("a = English A\nb = English B\n")));
  EXPECT_EQ(bundle.add_resource(
                std::make_shared<const fluent::Resource>(fluent::parse_resource("a = Tiếng Việt A\n!junk\n"))),
            1u);
  std::vector<fluent::FluentError> errors;
  EXPECT_EQ(bundle.format_pattern(*bundle.get_message("a")->value, {}, errors), "Tiếng Việt A");
  EXPECT_EQ(bundle.format_pattern(*bundle.get_message("b")->value, {}, errors), "English B");
  EXPECT_TRUE(errors.empty());
}

}  // namespace
