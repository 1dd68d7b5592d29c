#include "client/l10n/fluent_parser.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

namespace corvanta::fluent {
namespace {

// Thrown inside one entry when the text stops matching the grammar; the entry's
// caller backtracks to where the failed alternative began.
struct SyntaxMismatch {};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Placeables and call arguments nest at most this deep; deeper text is junk
// rather than a parser that runs out of stack.
constexpr int MAX_NESTING = 100;

// One piece of a pattern before indentation is removed.
struct RawElement {
  bool is_block = false;  // starts on a new line
  std::size_t newlines = 0;
  std::size_t indent = 0;
  std::string_view text;    // for text pieces: a slice of the source
  ExpressionPtr placeable;  // for placeables
};

class Parser {
 public:
  explicit Parser(std::string_view source) : src_(source) {}

  Resource parse() {
    Resource resource;
    resource.body.reserve(src_.size() / 80 + 4);
    // True while the last entry is a comment that ended on the line just above.
    bool comment_adjacent = false;
    while (pos_ < src_.size()) {
      const std::size_t start = pos_;
      const char first = src_[pos_];
      if (first == '#' || first == '-' || is_alpha(first)) {
        try {
          parse_entry(resource, comment_adjacent);
          continue;
        } catch (const SyntaxMismatch&) {
          pos_ = start;
          raw_.clear();
        }
      }
      if (skip_blank_block()) {
        comment_adjacent = false;
        continue;
      }
      resource.body.emplace_back(Junk{std::string(src_.substr(start, skip_junk() - start)), {}});
      comment_adjacent = false;
    }
    return resource;
  }

 private:
  // ---- low-level scanning ----

  bool at_end() const { return pos_ >= src_.size(); }
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }
  [[noreturn]] static void fail() { throw SyntaxMismatch{}; }
  void expect(char c) {
    if (at_end() || src_[pos_] != c) fail();
    ++pos_;
  }

  // A line end other than the end of input: "\n" or "\r\n". Returns its length.
  std::size_t newline_length(std::size_t at) const {
    if (at < src_.size() && src_[at] == '\n') return 1;
    if (at + 1 < src_.size() && src_[at] == '\r' && src_[at + 1] == '\n') return 2;
    return 0;
  }
  bool at_newline() const { return newline_length(pos_) != 0; }
  // line_end: a newline or the end of input.
  void expect_line_end() {
    if (at_end()) return;
    const std::size_t length = newline_length(pos_);
    if (length == 0) fail();
    pos_ += length;
  }

  std::size_t skip_blank_inline() {
    const std::size_t start = pos_;
    while (pos_ < src_.size() && src_[pos_] == ' ') ++pos_;
    return pos_ - start;
  }
  // blank: spaces and line ends.
  void skip_blank() {
    for (;;) {
      if (peek() == ' ') {
        ++pos_;
      } else if (const std::size_t length = newline_length(pos_)) {
        pos_ += length;
      } else {
        return;
      }
    }
  }
  // blank_block: one or more lines holding only spaces. Leaves pos_ unchanged when
  // there is none.
  bool skip_blank_block() {
    bool any = false;
    for (;;) {
      const std::size_t line = pos_;
      skip_blank_inline();
      if (const std::size_t length = newline_length(pos_)) {
        pos_ += length;
        any = true;
      } else if (at_end() && pos_ > line) {
        return true;  // trailing spaces before the end of input
      } else {
        pos_ = line;
        return any;
      }
    }
  }
  // Junk runs to the next line that starts with a letter, "-" or "#".
  std::size_t skip_junk() {
    for (;;) {
      const std::size_t eol = src_.find('\n', pos_);
      if (eol == std::string_view::npos) {
        pos_ = src_.size();
        return pos_;
      }
      pos_ = eol + 1;
      const char next = peek();
      if (at_end() || is_alpha(next) || next == '-' || next == '#') return pos_;
    }
  }

  Identifier parse_identifier() {
    if (!is_alpha(peek())) fail();
    const std::size_t start = pos_++;
    while (pos_ < src_.size() && is_identifier_char(src_[pos_])) ++pos_;
    return Identifier{std::string(src_.substr(start, pos_ - start))};
  }

  // ---- entries ----

  void parse_entry(Resource& resource, bool& comment_adjacent) {
    const char first = peek();
    if (first == '#') {
      Comment comment = parse_comment_line();
      if (comment_adjacent && !resource.body.empty()) {
        if (auto* previous = std::get_if<Comment>(&resource.body.back());
            previous && previous->level == comment.level) {
          previous->content += '\n';
          previous->content += comment.content;
          return;
        }
      }
      resource.body.emplace_back(std::move(comment));
      comment_adjacent = true;
      return;
    }
    std::optional<Comment> attached;
    auto take_comment = [&] {
      if (comment_adjacent && !resource.body.empty()) {
        if (auto* previous = std::get_if<Comment>(&resource.body.back());
            previous && previous->level == Comment::Level::comment) {
          attached = std::move(*previous);
        }
      }
    };
    if (first == '-') {
      Term term = parse_term();
      expect_line_end();
      take_comment();
      term.comment = std::move(attached);
      if (term.comment) resource.body.pop_back();
      resource.body.emplace_back(std::move(term));
    } else if (is_alpha(first)) {
      Message message = parse_message();
      expect_line_end();
      take_comment();
      message.comment = std::move(attached);
      if (message.comment) resource.body.pop_back();
      resource.body.emplace_back(std::move(message));
    } else {
      fail();
    }
    comment_adjacent = false;
  }

  Comment parse_comment_line() {
    std::size_t hashes = 0;
    while (hashes < 3 && peek() == '#') {
      ++pos_;
      ++hashes;
    }
    Comment comment;
    comment.level = static_cast<Comment::Level>(hashes);
    if (peek() == ' ') {
      ++pos_;
      const std::size_t start = pos_;
      while (!at_end() && !at_newline()) ++pos_;
      comment.content.assign(src_.substr(start, pos_ - start));
    }
    expect_line_end();
    return comment;
  }

  Message parse_message() {
    Message message;
    message.id = parse_identifier();
    skip_blank_inline();
    expect('=');
    skip_blank_inline();
    message.value = parse_pattern();
    parse_attributes(message.attributes);
    if (!message.value && message.attributes.empty()) fail();
    return message;
  }

  Term parse_term() {
    expect('-');
    Term term;
    term.id = parse_identifier();
    skip_blank_inline();
    expect('=');
    skip_blank_inline();
    auto value = parse_pattern();
    if (!value) fail();
    term.value = std::move(*value);
    parse_attributes(term.attributes);
    return term;
  }

  void parse_attributes(std::vector<Attribute>& attributes) {
    for (;;) {
      const std::size_t start = pos_;
      if (!at_newline()) return;
      skip_blank();
      if (peek() != '.') {
        pos_ = start;
        return;
      }
      try {
        ++pos_;
        Attribute attribute;
        attribute.id = parse_identifier();
        skip_blank_inline();
        expect('=');
        skip_blank_inline();
        auto value = parse_pattern();
        if (!value) fail();
        attribute.value = std::move(*value);
        attributes.push_back(std::move(attribute));
      } catch (const SyntaxMismatch&) {
        pos_ = start;
        return;
      }
    }
  }

  // ---- patterns ----

  static bool is_text_char_at(std::string_view s, std::size_t at) {
    const char c = s[at];
    if (c == '{' || c == '}' || c == '\n') return false;
    if (c == '\r' && at + 1 < s.size() && s[at + 1] == '\n') return false;
    return true;
  }
  void skip_text() {
    while (pos_ < src_.size() && is_text_char_at(src_, pos_)) ++pos_;
  }

  // The pieces of the patterns being parsed live on one stack (patterns nest inside
  // placeables); each pattern uses the entries from its own start and pops them.
  std::optional<Pattern> parse_pattern() {
    const std::size_t first = raw_.size();
    collect_pattern_elements();
    if (raw_.size() == first) return std::nullopt;
    Pattern pattern = dedent(first);
    raw_.resize(first);
    return pattern;
  }

  void collect_pattern_elements() {
    std::vector<RawElement>& raw = raw_;
    for (;;) {
      if (at_end()) break;
      const char c = src_[pos_];
      if (c == '{') {
        const std::size_t start = pos_;
        const std::size_t depth = raw.size();
        try {
          RawElement element;
          element.placeable = parse_placeable();
          raw.push_back(std::move(element));
        } catch (const SyntaxMismatch&) {
          pos_ = start;
          raw.resize(depth);
          break;
        }
      } else if (is_text_char_at(src_, pos_)) {
        const std::size_t start = pos_;
        skip_text();
        RawElement element;
        element.text = src_.substr(start, pos_ - start);
        raw.push_back(std::move(element));
      } else if (at_newline()) {
        if (!parse_block_element(raw)) break;
      } else {
        break;
      }
    }
  }

  // A continuation line: text indented by at least one space, or a placeable at any
  // indentation, after one or more line ends. False (position unchanged) otherwise.
  bool parse_block_element(std::vector<RawElement>& raw) {
    const std::size_t start = pos_;
    RawElement element;
    element.is_block = true;
    for (;;) {
      const std::size_t length = newline_length(pos_);
      if (length == 0) break;
      pos_ += length;
      ++element.newlines;
      const std::size_t line = pos_;
      element.indent = skip_blank_inline();
      if (!at_newline()) break;
      pos_ = line;
      skip_blank_inline();
    }
    if (at_end()) {
      pos_ = start;
      return false;
    }
    const char c = src_[pos_];
    if (c == '{') {
      const std::size_t depth = raw.size();
      try {
        element.placeable = parse_placeable();
      } catch (const SyntaxMismatch&) {
        pos_ = start;
        raw.resize(depth);
        return false;
      }
    } else if (element.indent > 0 && c != '[' && c != '*' && c != '.' && is_text_char_at(src_, pos_)) {
      const std::size_t text_start = pos_;
      skip_text();
      element.text = src_.substr(text_start, pos_ - text_start);
    } else {
      pos_ = start;
      return false;
    }
    raw.push_back(std::move(element));
    return true;
  }

  // Removes the indentation common to all continuation lines, drops the line ends
  // before a first element that starts on a new line, joins adjacent text and trims
  // trailing spaces at the end.
  Pattern dedent(std::size_t first) {
    Pattern pattern;
    const std::size_t count = raw_.size() - first;
    // The common case: one piece of text on the line of the "=".
    if (count == 1 && !raw_[first].is_block && !raw_[first].placeable) {
      std::string_view text = raw_[first].text;
      const std::size_t keep = text.find_last_not_of(' ');
      if (keep != std::string_view::npos) {
        pattern.elements.emplace_back(TextElement{std::string(text.substr(0, keep + 1))});
      }
      return pattern;
    }
    std::size_t common = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = first; i < raw_.size(); ++i) {
      if (raw_[i].is_block) common = std::min(common, raw_[i].indent);
    }
    pattern.elements.reserve(count);
    auto append_text = [&](std::string_view text) {
      if (text.empty()) return;
      if (!pattern.elements.empty()) {
        if (auto* last = std::get_if<TextElement>(&pattern.elements.back())) {
          last->value += text;
          return;
        }
      }
      pattern.elements.emplace_back(TextElement{std::string(text)});
    };
    for (std::size_t i = first; i < raw_.size(); ++i) {
      RawElement& element = raw_[i];
      if (element.is_block) {
        std::string prefix;
        if (i > first) prefix.append(element.newlines, '\n');
        prefix.append(element.indent - common, ' ');
        append_text(prefix);
      }
      if (element.placeable) {
        pattern.elements.emplace_back(Placeable{std::move(element.placeable)});
      } else {
        append_text(element.text);
      }
    }
    if (!pattern.elements.empty()) {
      if (auto* last = std::get_if<TextElement>(&pattern.elements.back())) {
        const std::size_t keep = last->value.find_last_not_of(' ');
        if (keep == std::string::npos) {
          pattern.elements.pop_back();
        } else {
          last->value.resize(keep + 1);
        }
      }
    }
    return pattern;
  }

  // ---- expressions ----

  // "{" blank? (SelectExpression | InlineExpression) blank? "}"
  ExpressionPtr parse_placeable() {
    expect('{');
    skip_blank();
    Expression expression = parse_inline_expression();
    skip_blank();
    if (peek() == '-' && peek(1) == '>') {
      pos_ += 2;
      if (!is_valid_selector(expression)) fail();
      SelectExpression select;
      select.selector = std::make_unique<Expression>(std::move(expression));
      skip_blank_inline();
      parse_variants(select.variants);
      skip_blank();
      expect('}');
      return std::make_unique<Expression>(Expression{std::move(select)});
    }
    if (const auto* term = std::get_if<TermReference>(&expression.node); term && term->attribute) {
      fail();  // term attributes are private to selectors
    }
    expect('}');
    return std::make_unique<Expression>(std::move(expression));
  }

  static bool is_valid_selector(const Expression& expression) {
    if (std::holds_alternative<MessageReference>(expression.node)) return false;
    if (std::holds_alternative<Placeable>(expression.node)) return false;
    if (const auto* term = std::get_if<TermReference>(&expression.node)) return term->attribute.has_value();
    return true;
  }

  void parse_variants(std::vector<Variant>& variants) {
    bool has_default = false;
    for (;;) {
      const std::size_t start = pos_;
      if (!at_newline()) break;
      skip_blank();
      if (peek() != '[' && !(peek() == '*' && peek(1) == '[')) {
        pos_ = start;
        break;
      }
      try {
        Variant variant;
        if (peek() == '*') {
          ++pos_;
          variant.is_default = true;
        }
        expect('[');
        skip_blank();
        if (is_digit(peek()) || peek() == '-') {
          variant.key = parse_number_literal();
        } else {
          variant.key = parse_identifier();
        }
        skip_blank();
        expect(']');
        skip_blank_inline();
        auto value = parse_pattern();
        if (!value) fail();
        variant.value = std::move(*value);
        if (variant.is_default && has_default) fail();
        has_default = has_default || variant.is_default;
        variants.push_back(std::move(variant));
      } catch (const SyntaxMismatch&) {
        pos_ = start;
        break;
      }
    }
    if (!has_default) fail();
    if (!at_newline()) fail();
    pos_ += newline_length(pos_);
  }

  NumberLiteral parse_number_literal() {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (!is_digit(peek())) fail();
    while (is_digit(peek())) ++pos_;
    if (peek() == '.') {
      ++pos_;
      if (!is_digit(peek())) fail();
      while (is_digit(peek())) ++pos_;
    }
    return NumberLiteral{std::string(src_.substr(start, pos_ - start))};
  }

  StringLiteral parse_string_literal() {
    expect('"');
    const std::size_t start = pos_;
    for (;;) {
      if (at_end()) fail();
      const char c = src_[pos_];
      if (c == '"') break;
      if (c == '\n' || (c == '\r' && peek(1) == '\n')) fail();
      if (c == '\\') {
        const char escaped = peek(1);
        if (escaped == '"' || escaped == '\\') {
          pos_ += 2;
          continue;
        }
        const std::size_t digits = escaped == 'u' ? 4 : escaped == 'U' ? 6 : 0;
        if (digits == 0) fail();
        pos_ += 2;
        for (std::size_t i = 0; i < digits; ++i) {
          if (!is_hex(peek())) fail();
          ++pos_;
        }
        continue;
      }
      ++pos_;
    }
    StringLiteral literal{std::string(src_.substr(start, pos_ - start))};
    ++pos_;
    return literal;
  }

  std::optional<Identifier> parse_attribute_accessor() {
    if (peek() != '.') return std::nullopt;
    ++pos_;
    return parse_identifier();
  }

  // True (and the arguments parsed) when blank? "(" follows.
  bool parse_call_arguments_if_any(std::optional<CallArguments>& arguments) {
    const std::size_t start = pos_;
    skip_blank();
    if (peek() != '(') {
      pos_ = start;
      return false;
    }
    arguments = parse_call_arguments();
    return true;
  }

  CallArguments parse_call_arguments() {
    expect('(');
    skip_blank();
    CallArguments arguments;
    while (peek() != ')') {
      const std::size_t start = pos_;
      bool named = false;
      if (is_alpha(peek())) {
        Identifier name = parse_identifier();
        skip_blank();
        if (peek() == ':') {
          ++pos_;
          skip_blank();
          NamedArgument argument;
          argument.name = std::move(name);
          if (peek() == '"') {
            argument.value = parse_string_literal();
          } else {
            argument.value = parse_number_literal();
          }
          for (const auto& other : arguments.named) {
            if (other.name.name == argument.name.name) fail();
          }
          arguments.named.push_back(std::move(argument));
          named = true;
        } else {
          pos_ = start;
        }
      }
      if (!named) {
        if (!arguments.named.empty()) fail();  // positional after named
        arguments.positional.push_back(parse_inline_expression());
      }
      skip_blank();
      if (peek() == ',') {
        ++pos_;
        skip_blank();
      } else if (peek() != ')') {
        fail();
      }
    }
    ++pos_;
    return arguments;
  }

  static bool is_function_name(std::string_view name) {
    if (name.empty() || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-'; });
  }

  // Counts one level of expression nesting for as long as it lives.
  class Nesting {
   public:
    explicit Nesting(int& depth) : depth_(depth) {
      if (++depth_ > MAX_NESTING) {
        --depth_;
        fail();
      }
    }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    int& depth_;
  };

  Expression parse_inline_expression() {
    const Nesting nesting(depth_);
    const char c = peek();
    if (c == '"') return Expression{parse_string_literal()};
    if (is_digit(c) || (c == '-' && is_digit(peek(1)))) return Expression{parse_number_literal()};
    if (c == '-') {
      ++pos_;
      TermReference term;
      term.id = parse_identifier();
      term.attribute = parse_attribute_accessor();
      parse_call_arguments_if_any(term.arguments);
      return Expression{std::move(term)};
    }
    if (c == '$') {
      ++pos_;
      return Expression{VariableReference{parse_identifier()}};
    }
    if (c == '{') {
      return Expression{Placeable{parse_placeable()}};
    }
    if (is_alpha(c)) {
      Identifier id = parse_identifier();
      std::optional<CallArguments> arguments;
      if (parse_call_arguments_if_any(arguments)) {
        if (!is_function_name(id.name)) fail();
        return Expression{FunctionReference{std::move(id), std::move(*arguments)}};
      }
      MessageReference message;
      message.id = std::move(id);
      message.attribute = parse_attribute_accessor();
      return Expression{std::move(message)};
    }
    fail();
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  std::vector<RawElement> raw_;
  int depth_ = 0;
};

}  // namespace

Resource parse_resource(std::string_view source) { return Parser(source).parse(); }

}  // namespace corvanta::fluent
