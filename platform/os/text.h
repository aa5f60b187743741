// Conversion, comparison and composition of texts.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>

#include "platform/os/types.h"

namespace zv {

// The narrow code page is UTF-8. What is malformed becomes U+FFFD.
std::string ToUtf8(TextView text);
Text FromUtf8(std::string_view text);

// Maps each code unit on its own, so positions stay valid. Does not depend on the locale.
Text ToUpper(TextView text);
bool EqualsIgnoreCase(TextView a, TextView b);

// A letter of any script. Does not depend on the locale.
bool IsLetter(char16_t unit);

// One code unit, or the two of a surrogate pair.
TextView FirstCharacter(TextView text);

// Without blanks, tabs and line ends at either end.
TextView Trim(TextView text);

// The pieces between separators, empty ones included.
std::vector<TextView> Split(TextView text, char16_t separator);

// Joins with exactly one backslash.
Text AppendPath(TextView path, TextView component);

// What follows the last slash of either kind.
TextView FileName(TextView path);

// Nothing unless the whole text is a number that fits.
template <std::integral Number>
std::optional<Number> ParseNumber(TextView text, int base = 10) {
  const std::string digits = ToUtf8(text);
  const char* const end = digits.data() + digits.size();
  Number number{};
  const auto [stop, error] = std::from_chars(digits.data(), end, number, base);
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

namespace detail {
inline void Append(Text& text, TextView piece) { text += piece; }
template <std::integral Number>
  requires(!std::same_as<Number, char16_t>)
void Append(Text& text, Number number) {
  text += FromUtf8(std::to_string(number));
}
}  // namespace detail

// Joins texts and decimal numbers: Concat(u"Health", 3) is "Health3".
template <class... Pieces>
Text Concat(const Pieces&... pieces) {
  Text text;
  (detail::Append(text, pieces), ...);
  return text;
}

}  // namespace zv
