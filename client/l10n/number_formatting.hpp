#pragma once
// Number formatting and plural categories for one locale, over ICU.
//
// Options follow the names Fluent's NUMBER function takes (those of ECMAScript's
// Intl.NumberFormat): minimumIntegerDigits, minimumFractionDigits,
// maximumFractionDigits, minimumSignificantDigits, maximumSignificantDigits,
// useGrouping, style (decimal, percent, currency), currency, currencyDisplay, and
// type (cardinal or ordinal) for plural selection. Defaults match Intl: up to three
// fraction digits, grouping by the locale's rules, ties rounded away from zero.
//
// ICU is asked for the locale's rules at the first number written or plural chosen, not
// before: most start-ups show no number, and its formatters and rules made at once kept
// ICU's code and data resident (about 3 MiB) from the first translated text on.
//
// Thread: all members may be called from any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::fluent {

struct NumberOptions {
  enum class Style { decimal, percent, currency };
  enum class Grouping { automatic, always, min2, off };
  enum class CurrencyDisplay { symbol, narrow_symbol, code, name };
  std::optional<int> minimum_integer_digits;
  std::optional<int> minimum_fraction_digits;
  std::optional<int> maximum_fraction_digits;
  std::optional<int> minimum_significant_digits;
  std::optional<int> maximum_significant_digits;
  Grouping grouping = Grouping::automatic;
  Style style = Style::decimal;
  std::string currency;  // ISO 4217 code, for the currency style
  CurrencyDisplay currency_display = CurrencyDisplay::symbol;
  bool ordinal = false;  // plural type

  bool is_default() const {
    return !minimum_integer_digits && !minimum_fraction_digits && !maximum_fraction_digits &&
           !minimum_significant_digits && !maximum_significant_digits && grouping == Grouping::automatic &&
           style == Style::decimal;
  }
};

class NumberFormatting {
 public:
  // locales: the first gives the plural rules; numbers are written in the first one
  // ICU has data for.
  explicit NumberFormatting(const std::vector<std::string>& locales);
  ~NumberFormatting();
  NumberFormatting(const NumberFormatting&) = delete;
  NumberFormatting& operator=(const NumberFormatting&) = delete;

  // The number written for the locale; an error text when the options are unusable.
  struct Result {
    std::string text;
    std::string error;  // empty on success
  };
  Result format(double number, const NumberOptions& options) const;

  // The CLDR plural category ("zero", "one", "two", "few", "many", "other") of the
  // number as the options would write it.
  std::string plural_category(double number, const NumberOptions& options) const;

 private:
  struct Icu;
  const Icu& icu() const;

  std::vector<std::string> locales_;
  mutable std::once_flag icu_made_;
  mutable std::unique_ptr<Icu> icu_;
};

}  // namespace corvanta::fluent
