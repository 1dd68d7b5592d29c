#include "client/l10n/number_formatting.hpp"

#include <unicode/errorcode.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace corvanta::fluent {
namespace {

namespace number = icu::number;

// The first locale of the list that ICU has data for, else English.
icu::Locale choose_locale(const std::vector<std::string>& codes) {
  static const std::set<std::string> languages = [] {
    std::set<std::string> found;
    const int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) found.insert(icu::Locale(uloc_getAvailable(i)).getLanguage());
    return found;
  }();
  for (const auto& code : codes) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(code, status);
    if (U_FAILURE(status) || locale.isBogus()) continue;
    if (languages.count(locale.getLanguage()) != 0) return locale;
  }
  return icu::Locale::getEnglish();
}

bool in_range(const std::optional<int>& value, int low, int high) {
  return !value || (*value >= low && *value <= high);
}

bool is_plain_integer(double number) {
  return std::isfinite(number) && std::fabs(number) < 1e15 && number == std::floor(number);
}

}  // namespace

struct NumberFormatting::Icu {
  explicit Icu(const std::vector<std::string>& locales);

  icu::Locale locale;
  // True when the locale writes the digits 0 to 9 as ASCII digits: whole numbers
  // from 0 to 999 then need neither ICU nor grouping.
  bool ascii_digits = false;
  std::optional<number::LocalizedNumberFormatter> default_formatter;
  std::unique_ptr<icu::PluralRules> cardinal;
  std::unique_ptr<icu::PluralRules> ordinal;

  // The formatter for the options, or the reason they cannot be used.
  std::optional<number::LocalizedNumberFormatter> formatter(const NumberOptions& options, std::string& error) const {
    number::UnlocalizedNumberFormatter unlocalized = number::NumberFormatter::with().roundingMode(UNUM_ROUND_HALFUP);
    int default_min_fraction = 0;
    int default_max_fraction = 3;
    if (options.style == NumberOptions::Style::percent) {
      default_max_fraction = 0;
      unlocalized = unlocalized.unit(icu::MeasureUnit::getPercent()).scale(number::Scale::powerOfTen(2));
    } else if (options.style == NumberOptions::Style::currency) {
      const bool valid_code =
          options.currency.size() == 3 &&
          std::all_of(options.currency.begin(), options.currency.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
      if (!valid_code) {
        error = "Invalid currency code: " + options.currency;
        return std::nullopt;
      }
      const char16_t code[4] = {static_cast<char16_t>(options.currency[0]), static_cast<char16_t>(options.currency[1]),
                                static_cast<char16_t>(options.currency[2]), 0};
      UErrorCode status = U_ZERO_ERROR;
      icu::CurrencyUnit unit(code, status);
      const int32_t digits = ucurr_getDefaultFractionDigits(code, &status);
      if (U_FAILURE(status)) {
        error = "Invalid currency code: " + options.currency;
        return std::nullopt;
      }
      default_min_fraction = default_max_fraction = digits;
      UNumberUnitWidth width = UNUM_UNIT_WIDTH_SHORT;
      switch (options.currency_display) {
        case NumberOptions::CurrencyDisplay::symbol:
          width = UNUM_UNIT_WIDTH_SHORT;
          break;
        case NumberOptions::CurrencyDisplay::narrow_symbol:
          width = UNUM_UNIT_WIDTH_NARROW;
          break;
        case NumberOptions::CurrencyDisplay::code:
          width = UNUM_UNIT_WIDTH_ISO_CODE;
          break;
        case NumberOptions::CurrencyDisplay::name:
          width = UNUM_UNIT_WIDTH_FULL_NAME;
          break;
      }
      unlocalized = unlocalized.unit(unit).unitWidth(width);
    }

    if (options.minimum_significant_digits || options.maximum_significant_digits) {
      const int low = options.minimum_significant_digits.value_or(1);
      const int high = options.maximum_significant_digits.value_or(21);
      if (low < 1 || high > 21 || low > high) {
        error = "Invalid significant digits";
        return std::nullopt;
      }
      unlocalized = unlocalized.precision(number::Precision::minMaxSignificantDigits(low, high));
    } else {
      int low = options.minimum_fraction_digits.value_or(default_min_fraction);
      int high = std::max(low, default_max_fraction);
      if (options.maximum_fraction_digits) {
        high = *options.maximum_fraction_digits;
        if (!options.minimum_fraction_digits) low = std::min(default_min_fraction, high);
      }
      if (low < 0 || high > 20 || low > high) {
        error = "Invalid fraction digits";
        return std::nullopt;
      }
      unlocalized = unlocalized.precision(number::Precision::minMaxFraction(low, high));
    }
    if (!in_range(options.minimum_integer_digits, 1, 21)) {
      error = "Invalid minimum integer digits";
      return std::nullopt;
    }
    if (options.minimum_integer_digits) {
      unlocalized = unlocalized.integerWidth(number::IntegerWidth::zeroFillTo(*options.minimum_integer_digits));
    }
    switch (options.grouping) {
      case NumberOptions::Grouping::automatic:
        unlocalized = unlocalized.grouping(UNUM_GROUPING_AUTO);
        break;
      case NumberOptions::Grouping::always:
        unlocalized = unlocalized.grouping(UNUM_GROUPING_ON_ALIGNED);
        break;
      case NumberOptions::Grouping::min2:
        unlocalized = unlocalized.grouping(UNUM_GROUPING_MIN2);
        break;
      case NumberOptions::Grouping::off:
        unlocalized = unlocalized.grouping(UNUM_GROUPING_OFF);
        break;
    }
    return unlocalized.locale(locale);
  }

  // Formats with the options' formatter (the shared one for default options).
  template <typename Use>
  std::string with_formatted(double value, const NumberOptions& options, Use use) const {
    std::string error;
    std::optional<number::LocalizedNumberFormatter> own;
    const number::LocalizedNumberFormatter* chosen = &*default_formatter;
    if (!options.is_default() || options.style != NumberOptions::Style::decimal) {
      own = formatter(options, error);
      if (!own) return error;
      chosen = &*own;
    }
    icu::ErrorCode status;
    const number::FormattedNumber formatted = chosen->formatDouble(value, status);
    if (status.isFailure()) return std::string("ICU error: ") + status.errorName();
    use(formatted);
    return {};
  }
};

NumberFormatting::Icu::Icu(const std::vector<std::string>& locales) : locale(choose_locale(locales)) {
  std::string ignored;
  default_formatter = formatter(NumberOptions{}, ignored);
  ascii_digits = true;
  for (int digit = 0; digit <= 9; ++digit) {
    std::string text;
    icu::ErrorCode status;
    default_formatter->formatDouble(digit, status).toString(status).toUTF8String(text);
    if (status.isFailure() || text != std::string(1, static_cast<char>('0' + digit))) ascii_digits = false;
  }
  UErrorCode status = U_ZERO_ERROR;
  cardinal.reset(icu::PluralRules::forLocale(locale, UPLURAL_TYPE_CARDINAL, status));
  status = U_ZERO_ERROR;
  ordinal.reset(icu::PluralRules::forLocale(locale, UPLURAL_TYPE_ORDINAL, status));
}

NumberFormatting::NumberFormatting(const std::vector<std::string>& locales) : locales_(locales) {}

const NumberFormatting::Icu& NumberFormatting::icu() const {
  std::call_once(icu_made_, [this] { icu_ = std::make_unique<Icu>(locales_); });
  return *icu_;
}

NumberFormatting::~NumberFormatting() = default;

NumberFormatting::Result NumberFormatting::format(double value, const NumberOptions& options) const {
  Result result;
  const Icu& icu = this->icu();
  if (icu.ascii_digits && options.is_default() && !std::signbit(value) && value < 1000 && value == std::floor(value)) {
    result.text = std::to_string(static_cast<int>(value));
    return result;
  }
  result.error = icu.with_formatted(value, options, [&](const number::FormattedNumber& formatted) {
    icu::ErrorCode status;
    formatted.toString(status).toUTF8String(result.text);
  });
  return result;
}

std::string NumberFormatting::plural_category(double value, const NumberOptions& options) const {
  const Icu& icu = this->icu();
  const icu::PluralRules* rules = options.ordinal ? icu.ordinal.get() : icu.cardinal.get();
  if (!rules) return "other";
  std::string category;
  // Whole numbers written with default options: the value alone decides.
  if (options.is_default() && is_plain_integer(value)) {
    rules->select(value).toUTF8String(category);
    return category;
  }
  const std::string error = icu.with_formatted(value, options, [&](const number::FormattedNumber& formatted) {
    icu::ErrorCode status;
    rules->select(formatted, status).toUTF8String(category);
  });
  if (!error.empty() || category.empty()) return "other";
  return category;
}

}  // namespace corvanta::fluent
