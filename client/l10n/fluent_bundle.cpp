#include "client/l10n/fluent_bundle.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "client/l10n/number_formatting.hpp"

namespace corvanta::fluent {
namespace {

// Expanding more placeables than this in one message ends formatting: it guards
// against resources whose references multiply ("billion laughs").
constexpr std::size_t MAX_PLACEABLES = 100;

struct TooManyPlaceables {};

// A value during resolution: text, a number with its formatting options, or
// nothing (shown as "{fallback}").
struct Value {
  enum class Kind { none, text, number };
  Kind kind = Kind::none;
  std::string text;  // the text, or the fallback for none
  double number = 0;
  NumberOptions options;

  static Value none(std::string fallback) { return Value{Kind::none, std::move(fallback), 0, {}}; }
  static Value of_text(std::string text) { return Value{Kind::text, std::move(text), 0, {}}; }
  static Value of_number(double number, NumberOptions options = {}) {
    return Value{Kind::number, {}, number, std::move(options)};
  }
};

void append_utf8(std::string& out, char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The text of a string literal: \" \\ \uXXXX \UXXXXXX resolved (the parser has
// checked their form).
std::string unescape(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      out += raw[i];
      continue;
    }
    const char kind = raw[i + 1];
    if (kind == 'u' || kind == 'U') {
      const std::size_t digits = kind == 'u' ? 4 : 6;
      std::uint32_t code = 0;
      const char* first = raw.data() + i + 2;
      const auto [end, error] = std::from_chars(first, first + std::min(digits, raw.size() - i - 2), code, 16);
      (void)end;
      append_utf8(out, error == std::errc() ? static_cast<char32_t>(code) : char32_t{0xFFFD});
      i += 1 + digits;
    } else {
      out += kind;
      ++i;
    }
  }
  return out;
}

double parse_number(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

Value number_literal(const NumberLiteral& literal) {
  NumberOptions options;
  const std::size_t dot = literal.value.find('.');
  if (dot != std::string::npos) options.minimum_fraction_digits = static_cast<int>(literal.value.size() - dot - 1);
  return Value::of_number(parse_number(literal.value), std::move(options));
}

class Resolver {
 public:
  Resolver(const Bundle& bundle, const FluentArgs& args, std::vector<FluentError>& errors)
      : bundle_(bundle), args_(&args), errors_(errors) {}

  void pattern(const Pattern& pattern, std::string& out) {
    if (active_.contains(&pattern)) {
      report(FluentError::Kind::range, "Cyclic reference");
      out += "{???}";
      return;
    }
    active_.push(&pattern);
    for (const auto& element : pattern.elements) {
      if (const auto* text = std::get_if<TextElement>(&element)) {
        out += text->value;
        continue;
      }
      if (++placeables_ > MAX_PLACEABLES) {
        report(FluentError::Kind::range, "Too many placeables expanded: " + std::to_string(placeables_) +
                                             ", max allowed is " + std::to_string(MAX_PLACEABLES));
        throw TooManyPlaceables{};
      }
      const Expression& inner = *std::get<Placeable>(element).expression;
      if (!write_text_argument(inner, out)) write(expression(inner), out);
    }
    active_.pop();
  }

 private:
  // Term arguments seen by the term being resolved (absent outside terms).
  using Locals = std::vector<std::pair<std::string_view, Value>>;

  // The patterns being resolved, innermost last: a pattern met again is a cycle.
  // Nesting is shallow, so the first levels need no allocation.
  class ActivePatterns {
   public:
    bool contains(const Pattern* pattern) const {
      const std::size_t inline_count = std::min(count_, INLINE);
      if (std::find(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(inline_count), pattern) !=
          inline_.begin() + static_cast<std::ptrdiff_t>(inline_count)) {
        return true;
      }
      return std::find(overflow_.begin(), overflow_.end(), pattern) != overflow_.end();
    }
    void push(const Pattern* pattern) {
      if (count_ < INLINE) inline_[count_] = pattern;
      else overflow_.push_back(pattern);
      ++count_;
    }
    void pop() {
      if (--count_ >= INLINE) overflow_.pop_back();
    }

   private:
    static constexpr std::size_t INLINE = 16;
    std::array<const Pattern*, INLINE> inline_{};
    std::vector<const Pattern*> overflow_;
    std::size_t count_ = 0;
  };

  // A text argument of the message goes straight to the output. False when the
  // expression is anything else.
  bool write_text_argument(const Expression& node, std::string& out) {
    const auto* variable = std::get_if<VariableReference>(&node.node);
    if (!variable || locals_) return false;
    const FluentValue* argument = find_argument(*args_, variable->id.name);
    if (!argument || argument->is_number()) return false;
    out += argument->text();
    return true;
  }

  void report(FluentError::Kind kind, std::string message) { errors_.push_back({kind, std::move(message)}); }

  void write(const Value& value, std::string& out) {
    switch (value.kind) {
      case Value::Kind::text:
        out += value.text;
        break;
      case Value::Kind::none:
        out += '{';
        out += value.text;
        out += '}';
        break;
      case Value::Kind::number: {
        auto formatted = bundle_.numbers().format(value.number, value.options);
        if (!formatted.error.empty()) {
          report(FluentError::Kind::range, formatted.error);
          out += "{???}";
        } else {
          out += formatted.text;
        }
        break;
      }
    }
  }

  std::string to_text(const Value& value) {
    std::string out;
    write(value, out);
    return out;
  }

  Value expression(const Expression& node) {
    return std::visit([this](const auto& alternative) { return resolve(alternative); }, node.node);
  }

  Value resolve(const StringLiteral& literal) { return Value::of_text(unescape(literal.value)); }
  Value resolve(const NumberLiteral& literal) { return number_literal(literal); }
  Value resolve(const Placeable& placeable) { return expression(*placeable.expression); }

  Value resolve(const VariableReference& variable) {
    const std::string& name = variable.id.name;
    if (locals_) {
      // Inside a term only its own arguments are visible; a missing one is no error.
      for (const auto& [key, value] : *locals_) {
        if (key == name) return value;
      }
      return Value::none("$" + name);
    }
    if (const FluentValue* argument = find_argument(*args_, name)) {
      return argument->is_number() ? Value::of_number(argument->number()) : Value::of_text(argument->text());
    }
    report(FluentError::Kind::reference, "Unknown variable: $" + name);
    return Value::none("$" + name);
  }

  Value resolve(const MessageReference& reference) {
    const std::string& id = reference.id.name;
    const Message* message = bundle_.get_message(id);
    if (!message) {
      report(FluentError::Kind::reference, "Unknown message: " + id);
      return Value::none(id);
    }
    if (reference.attribute) {
      const std::string& name = reference.attribute->name;
      for (const auto& attribute : message->attributes) {
        if (attribute.id.name == name) return pattern_value(attribute.value);
      }
      report(FluentError::Kind::reference, "Unknown attribute: " + id + "." + name);
      return Value::none(id + "." + name);
    }
    if (!message->value) {
      report(FluentError::Kind::reference, "No value: " + id);
      return Value::none(id);
    }
    return pattern_value(*message->value);
  }

  Value resolve(const TermReference& reference) {
    const std::string& id = reference.id.name;
    const Term* term = bundle_.get_term(id);
    if (!term) {
      report(FluentError::Kind::reference, "Unknown term: -" + id);
      return Value::none("-" + id);
    }
    const Pattern* chosen = &term->value;
    if (reference.attribute) {
      chosen = nullptr;
      for (const auto& attribute : term->attributes) {
        if (attribute.id.name == reference.attribute->name) chosen = &attribute.value;
      }
      if (!chosen) {
        report(FluentError::Kind::reference, "Unknown attribute: -" + id + "." + reference.attribute->name);
        return Value::none("-" + id + "." + reference.attribute->name);
      }
    }
    Locals locals;
    if (reference.arguments) {
      for (const auto& named : reference.arguments->named) {
        locals.emplace_back(named.name.name, literal(named.value));
      }
    }
    Locals* outer = locals_;
    locals_ = &locals;
    Value value = pattern_value(*chosen);
    locals_ = outer;
    return value;
  }

  Value resolve(const FunctionReference& function) {
    const std::string& name = function.id.name;
    if (name != "NUMBER") {
      report(FluentError::Kind::reference, "Unknown function: " + name + "()");
      return Value::none(name + "()");
    }
    if (function.arguments.positional.empty()) {
      report(FluentError::Kind::type, "NUMBER needs a number argument");
      return Value::none("NUMBER()");
    }
    Value argument = expression(function.arguments.positional.front());
    if (argument.kind == Value::Kind::none) return Value::none("NUMBER(" + argument.text + ")");
    if (argument.kind != Value::Kind::number) {
      report(FluentError::Kind::type, "Invalid argument to NUMBER");
      return Value::none("NUMBER()");
    }
    for (const auto& named : function.arguments.named) apply_number_option(named, argument.options);
    return argument;
  }

  Value resolve(const SelectExpression& select) {
    const Value selector = expression(*select.selector);
    const Variant* chosen = nullptr;
    const Variant* fallback = nullptr;
    std::string category;
    bool category_known = false;
    for (const auto& variant : select.variants) {
      if (variant.is_default) fallback = &variant;
      if (chosen || selector.kind == Value::Kind::none) continue;
      if (const auto* key = std::get_if<NumberLiteral>(&variant.key)) {
        if (selector.kind == Value::Kind::number && parse_number(key->value) == selector.number) chosen = &variant;
      } else {
        const std::string& name = std::get<Identifier>(variant.key).name;
        if (selector.kind == Value::Kind::text) {
          if (selector.text == name) chosen = &variant;
        } else {
          if (!category_known) {
            category = bundle_.numbers().plural_category(selector.number, selector.options);
            category_known = true;
          }
          if (category == name) chosen = &variant;
        }
      }
    }
    if (!chosen) chosen = fallback;
    if (!chosen) {
      report(FluentError::Kind::range, "No default variant");
      return Value::none("???");
    }
    return pattern_value(chosen->value);
  }

  Value pattern_value(const Pattern& pattern_node) {
    // A pattern of one text needs no buffer of its own.
    if (pattern_node.elements.size() == 1) {
      if (const auto* text = std::get_if<TextElement>(&pattern_node.elements.front())) {
        return Value::of_text(text->value);
      }
    }
    std::string out;
    pattern(pattern_node, out);
    return Value::of_text(std::move(out));
  }

  static Value literal(const std::variant<StringLiteral, NumberLiteral>& value) {
    if (const auto* text = std::get_if<StringLiteral>(&value)) return Value::of_text(unescape(text->value));
    return number_literal(std::get<NumberLiteral>(value));
  }

  void apply_number_option(const NamedArgument& option, NumberOptions& options) {
    const std::string& name = option.name.name;
    const auto* text_value = std::get_if<StringLiteral>(&option.value);
    const std::string text = text_value ? unescape(text_value->value) : std::get<NumberLiteral>(option.value).value;
    auto as_int = [&](std::optional<int>& field) {
      int number = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error != std::errc() || end != text.data() + text.size()) {
        report(FluentError::Kind::range, "Invalid value for " + name + ": " + text);
        return;
      }
      field = number;
    };
    if (name == "minimumIntegerDigits") as_int(options.minimum_integer_digits);
    else if (name == "minimumFractionDigits") as_int(options.minimum_fraction_digits);
    else if (name == "maximumFractionDigits") as_int(options.maximum_fraction_digits);
    else if (name == "minimumSignificantDigits") as_int(options.minimum_significant_digits);
    else if (name == "maximumSignificantDigits") as_int(options.maximum_significant_digits);
    else if (name == "useGrouping") {
      if (text == "false") options.grouping = NumberOptions::Grouping::off;
      else if (text == "true" || text == "always") options.grouping = NumberOptions::Grouping::always;
      else if (text == "min2") options.grouping = NumberOptions::Grouping::min2;
      else if (text == "auto") options.grouping = NumberOptions::Grouping::automatic;
      else report(FluentError::Kind::range, "Invalid value for useGrouping: " + text);
    } else if (name == "style") {
      if (text == "decimal") options.style = NumberOptions::Style::decimal;
      else if (text == "percent") options.style = NumberOptions::Style::percent;
      else if (text == "currency") options.style = NumberOptions::Style::currency;
      else report(FluentError::Kind::range, "Invalid value for style: " + text);
    } else if (name == "currency") {
      options.currency = text;
      std::transform(options.currency.begin(), options.currency.end(), options.currency.begin(),
                     [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    } else if (name == "currencyDisplay") {
      if (text == "symbol") options.currency_display = NumberOptions::CurrencyDisplay::symbol;
      else if (text == "narrowSymbol") options.currency_display = NumberOptions::CurrencyDisplay::narrow_symbol;
      else if (text == "code") options.currency_display = NumberOptions::CurrencyDisplay::code;
      else if (text == "name") options.currency_display = NumberOptions::CurrencyDisplay::name;
      else report(FluentError::Kind::range, "Invalid value for currencyDisplay: " + text);
    } else if (name == "type") {
      options.ordinal = text == "ordinal";
    }
    // Other Intl options are accepted and have no effect here.
  }

  const Bundle& bundle_;
  const FluentArgs* args_;
  std::vector<FluentError>& errors_;
  Locals* locals_ = nullptr;
  ActivePatterns active_;
  std::size_t placeables_ = 0;
};

}  // namespace

std::string describe(const std::vector<FluentError>& errors) {
  std::string text;
  for (const auto& error : errors) {
    if (!text.empty()) text += "; ";
    text += error.message;
  }
  return text;
}

Bundle::Bundle(std::vector<std::string> locales)
    : locales_(std::move(locales)), numbers_(std::make_unique<NumberFormatting>(locales_)) {}

Bundle::~Bundle() = default;

std::size_t Bundle::add_resource(std::shared_ptr<const Resource> resource) {
  std::size_t junk = 0;
  for (const auto& entry : resource->body) {
    if (const auto* message = std::get_if<Message>(&entry)) {
      messages_.insert_or_assign(message->id.name, message);
    } else if (const auto* term = std::get_if<Term>(&entry)) {
      terms_.insert_or_assign(term->id.name, term);
    } else if (std::holds_alternative<Junk>(entry)) {
      ++junk;
    }
  }
  resources_.push_back(std::move(resource));
  return junk;
}

const Message* Bundle::get_message(std::string_view id) const {
  const auto found = messages_.find(id);
  return found == messages_.end() ? nullptr : found->second;
}

const Term* Bundle::get_term(std::string_view id) const {
  const auto found = terms_.find(id);
  return found == terms_.end() ? nullptr : found->second;
}

std::string Bundle::format_pattern(const Pattern& pattern, const FluentArgs& args,
                                   std::vector<FluentError>& errors) const {
  std::string out;
  out.reserve(64);
  Resolver resolver(*this, args, errors);
  try {
    resolver.pattern(pattern, out);
  } catch (const TooManyPlaceables&) {
    return "{???}";
  }
  return out;
}

}  // namespace corvanta::fluent
