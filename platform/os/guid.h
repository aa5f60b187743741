// The 128-bit names of classes, interfaces and messages.
#pragma once

#include <array>
#include <compare>
#include <optional>

#include "platform/os/types.h"

namespace zv {

// The defaulted comparison goes member by member in this order, which gives equality and a total
// order.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};

inline constexpr Guid kNullGuid;

template <class Char>
constexpr std::optional<std::uint8_t> HexDigitValue(Char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// Reads the braced form, in either letter case, and nothing else.
template <class Char>
constexpr std::optional<Guid> ParseBracedGuid(std::basic_string_view<Char> text) {
  // A digit here names the field, counted from 1, that takes the hex digit at the same place; the
  // braces and dashes must match as they are.
  constexpr std::string_view kShape = "{11111111-2222-3333-4444-444444444444}";
  if (text.size() != kShape.size()) return std::nullopt;
  std::array<std::uint64_t, 4> fields{};
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (const auto field = HexDigitValue(kShape[i])) {
      const auto digit = HexDigitValue(text[i]);
      if (!digit) return std::nullopt;
      // Each digit moves the field up four bits: "1F" gives 1, then 1 << 4 | 15 = 31. Field 4
      // takes 16 digits, which just fill its 64 bits.
      fields[*field - 1] = fields[*field - 1] << 4 | *digit;
    } else if (text[i] != static_cast<Char>(kShape[i])) {
      return std::nullopt;
    }
  }
  Guid guid{static_cast<std::uint32_t>(fields[0]), static_cast<std::uint16_t>(fields[1]),
            static_cast<std::uint16_t>(fields[2])};
  for (std::size_t i = 0; i < guid.data4.size(); ++i) {
    // The highest byte comes first: i = 0 shifts by 56, i = 7 by 0.
    guid.data4[i] = static_cast<std::uint8_t>(fields[3] >> (56 - 8 * i));
  }
  return guid;
}

// "{859ADED8-D9D6-4C23-8C36-47C6126EF25A}"_guid; a malformed one does not compile.
consteval Guid operator""_guid(const char* text, std::size_t size) {
  // On an empty optional value() throws, which a constant expression may not do, hence the compile
  // error.
  return ParseBracedGuid(std::string_view(text, size)).value();
}

// The braced form in upper case.
Text GuidToString(const Guid& guid);

}  // namespace zv
