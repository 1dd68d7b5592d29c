#pragma once
// A Fluent bundle: the messages and terms of one or more resources for a list of
// locales, and the resolver that turns a message pattern and named arguments into
// text.
//
// Resolution follows Fluent: variables, message and term references (with term
// arguments), attributes, select expressions matched by string, by number or by
// the CLDR plural category of the locale, and the NUMBER function with ICU number
// formatting. Problems never stop formatting; they are collected as errors and the
// text shows a placeholder such as "{$name}", "{-term}", "{msg}" or "{???}" (for a
// cyclic reference) where the value could not be made. Arguments are inserted as
// they are, without Unicode isolation marks.
//
// Thread: built on one thread; once complete, every const member may be used from
// any number of threads at once.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/l10n/fluent_ast.hpp"
#include "client/l10n/fluent_value.hpp"

namespace corvanta::fluent {

struct FluentError {
  enum class Kind { reference, range, type };
  Kind kind = Kind::reference;
  std::string message;
};

// "Unknown variable: $name; Cyclic reference" and the like.
std::string describe(const std::vector<FluentError>& errors);

class NumberFormatting;

class Bundle {
 public:
  // locales: the active locale first; plural rules come from the first, number
  // formatting from the first one ICU has data for.
  explicit Bundle(std::vector<std::string> locales);
  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  // Adds the messages and terms of the resource; an entry replaces an earlier one of
  // the same name. Junk entries are skipped; their number is returned.
  std::size_t add_resource(std::shared_ptr<const Resource> resource);

  const Message* get_message(std::string_view id) const;
  const Term* get_term(std::string_view id) const;  // id without the leading "-"
  bool empty() const { return messages_.empty() && terms_.empty(); }
  const std::vector<std::string>& locales() const { return locales_; }

  // The text of the pattern; problems are appended to errors.
  std::string format_pattern(const Pattern& pattern, const FluentArgs& args, std::vector<FluentError>& errors) const;

  const NumberFormatting& numbers() const { return *numbers_; }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  template <typename Entry>
  using Table = std::unordered_map<std::string, const Entry*, NameHash, std::equal_to<>>;

  std::vector<std::string> locales_;
  std::vector<std::shared_ptr<const Resource>> resources_;
  Table<Message> messages_;
  Table<Term> terms_;
  std::unique_ptr<NumberFormatting> numbers_;
};

}  // namespace corvanta::fluent
