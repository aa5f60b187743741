#include "platform/os/text.h"

#include <algorithm>
#include <clocale>
#include <cwctype>

namespace zv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kFirstAstral = 0x10000;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kHighSurrogate = 0xD800;
constexpr char32_t kLowSurrogate = 0xDC00;
constexpr TextView kSlashes = u"\\/";

bool IsHighSurrogate(char32_t c) { return c >> 10 == kHighSurrogate >> 10; }
bool IsLowSurrogate(char32_t c) { return c >> 10 == kLowSurrogate >> 10; }
bool IsSurrogate(char32_t c) { return IsHighSurrogate(c) || IsLowSurrogate(c); }

char32_t TakeCodePoint(TextView& text) {
  const char32_t first = text.front();
  text.remove_prefix(1);
  if (!IsSurrogate(first)) return first;
  if (!IsHighSurrogate(first) || text.empty() || !IsLowSurrogate(text.front())) return kReplacement;
  const char32_t second = text.front();
  text.remove_prefix(1);
  return kFirstAstral + ((first - kHighSurrogate) << 10) + (second - kLowSurrogate);
}

char32_t TakeCodePoint(std::string_view& text) {
  const auto lead = static_cast<unsigned char>(text.front());
  text.remove_prefix(1);
  if (lead < 0x80) return lead;
  if (lead < 0xC0 || lead >= 0xF8) return kReplacement;
  const int trailing = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  char32_t c = lead & (0x3F >> trailing);
  for (int i = 0; i < trailing; ++i) {
    if (text.empty() || (text.front() & 0xC0) != 0x80) return kReplacement;
    c = c << 6 | (text.front() & 0x3F);
    text.remove_prefix(1);
  }
  constexpr char32_t kShortestForm[] = {0, 0x80, 0x800, kFirstAstral};
  return c < kShortestForm[trailing] || c > kLastCodePoint || IsSurrogate(c) ? kReplacement : c;
}

// Null on a system that lacks it.
locale_t UnicodeLocale() {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return unicode;
}

char16_t UpperCase(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c;
  return UnicodeLocale() ? static_cast<char16_t>(towupper_l(c, UnicodeLocale())) : c;
}

}  // namespace

std::string ToUtf8(TextView text) {
  std::string narrow;
  narrow.reserve(text.size());
  while (!text.empty()) {
    const char32_t c = TakeCodePoint(text);
    const int trailing = c < 0x80 ? 0 : c < 0x800 ? 1 : c < kFirstAstral ? 2 : 3;
    constexpr char32_t kLead[] = {0, 0xC0, 0xE0, 0xF0};
    narrow += static_cast<char>(kLead[trailing] | c >> 6 * trailing);
    for (int i = trailing - 1; i >= 0; --i) narrow += static_cast<char>(0x80 | (c >> 6 * i & 0x3F));
  }
  return narrow;
}

Text FromUtf8(std::string_view text) {
  Text wide;
  wide.reserve(text.size());
  while (!text.empty()) {
    const char32_t c = TakeCodePoint(text);
    if (c < kFirstAstral) {
      wide += static_cast<char16_t>(c);
    } else {
      wide += static_cast<char16_t>(kHighSurrogate + ((c - kFirstAstral) >> 10));
      wide += static_cast<char16_t>(kLowSurrogate + (c & 0x3FF));
    }
  }
  return wide;
}

Text ToUpper(TextView text) {
  Text upper(text);
  std::ranges::transform(upper, upper.begin(), UpperCase);
  return upper;
}

bool EqualsIgnoreCase(TextView a, TextView b) {
  return std::ranges::equal(a, b, {}, UpperCase, UpperCase);
}

bool IsLetter(char16_t unit) {
  if (unit < 0x80) return UpperCase(unit) >= u'A' && UpperCase(unit) <= u'Z';
  return UnicodeLocale() && iswalpha_l(unit, UnicodeLocale());
}

TextView FirstCharacter(TextView text) {
  const bool pair = text.size() >= 2 && IsHighSurrogate(text[0]) && IsLowSurrogate(text[1]);
  return text.substr(0, pair ? 2 : 1);
}

TextView Trim(TextView text) {
  constexpr TextView kSpace = u" \t\r\n";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == TextView::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::vector<TextView> Split(TextView text, char16_t separator) {
  std::vector<TextView> pieces;
  for (std::size_t end; (end = text.find(separator)) != TextView::npos;) {
    pieces.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  pieces.push_back(text);
  return pieces;
}

Text AppendPath(TextView path, TextView component) {
  if (path.empty()) return Text(component);
  component.remove_prefix(std::min(component.find_first_not_of(kSlashes), component.size()));
  return Concat(path.substr(0, path.find_last_not_of(kSlashes) + 1), u"\\", component);
}

TextView FileName(TextView path) { return path.substr(path.find_last_of(kSlashes) + 1); }

}  // namespace zv
