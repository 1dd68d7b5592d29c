#pragma once
// The syntax tree of a Fluent resource, node for node as the Fluent 1.0 grammar
// names them. Literals keep their source text (escapes unprocessed); the resolver
// interprets them. Spans are not kept.
//
// Thread: immutable once parsed; may be shared between threads.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvanta::fluent {

struct Identifier {
  std::string name;
};

struct Expression;
using ExpressionPtr = std::unique_ptr<Expression>;

struct TextElement {
  std::string value;
};

struct Placeable {
  ExpressionPtr expression;
};

using PatternElement = std::variant<TextElement, Placeable>;

struct Pattern {
  std::vector<PatternElement> elements;
};

struct StringLiteral {
  std::string value;  // as written, escapes included
};

struct NumberLiteral {
  std::string value;  // as written
};

struct NamedArgument {
  Identifier name;
  std::variant<StringLiteral, NumberLiteral> value;
};

struct CallArguments {
  std::vector<Expression> positional;
  std::vector<NamedArgument> named;
};

struct MessageReference {
  Identifier id;
  std::optional<Identifier> attribute;
};

struct TermReference {
  Identifier id;
  std::optional<Identifier> attribute;
  std::optional<CallArguments> arguments;
};

struct VariableReference {
  Identifier id;
};

struct FunctionReference {
  Identifier id;
  CallArguments arguments;
};

struct Variant {
  std::variant<Identifier, NumberLiteral> key;
  Pattern value;
  bool is_default = false;
};

struct SelectExpression {
  ExpressionPtr selector;
  std::vector<Variant> variants;
};

struct Expression {
  std::variant<StringLiteral, NumberLiteral, MessageReference, TermReference, VariableReference, FunctionReference,
               SelectExpression, Placeable>
      node;
};

struct Attribute {
  Identifier id;
  Pattern value;
};

struct Comment {
  enum class Level { comment = 1, group = 2, resource = 3 };
  Level level = Level::comment;
  std::string content;
};

struct Message {
  Identifier id;
  std::optional<Pattern> value;
  std::vector<Attribute> attributes;
  std::optional<Comment> comment;
};

struct Term {
  Identifier id;
  Pattern value;
  std::vector<Attribute> attributes;
  std::optional<Comment> comment;
};

struct Junk {
  std::string content;
  std::vector<std::string> annotations;
};

using Entry = std::variant<Message, Term, Comment, Junk>;

struct Resource {
  std::vector<Entry> body;
};

}  // namespace corvanta::fluent
