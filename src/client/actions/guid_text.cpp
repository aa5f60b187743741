/*
 * Reads the fields of a GUID one after another, each with the dash that may follow it, so dashed
 * and bare text take the same path.
 */
#include "src/client/actions/guid_text.h"

namespace zv {
namespace {

constexpr std::size_t kBareLength = 32;
// 32 digits, four dashes and two braces.
constexpr std::size_t kFullLength = 38;

template <class Field>
bool TakeField(TextView& text, Field& field) {
  for (std::size_t i = 0; i < 2 * sizeof(Field); ++i) {
    const auto digit = text.empty() ? std::nullopt : HexDigitValue(text.front());
    if (!digit) return false;
    // Each digit moves the earlier ones up by four bits: 4f in a byte gives 4, then 0x4F.
    field = field << 4 | *digit;
    text.remove_prefix(1);
  }
  if (text.starts_with(u'-')) text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<Guid> ParseGuidText(TextView text) {
  if (text.size() < kBareLength || text.size() > kFullLength) return std::nullopt;
  if (text.starts_with(u'{')) text.remove_prefix(1);
  Guid guid;
  bool read =
      TakeField(text, guid.data1) && TakeField(text, guid.data2) && TakeField(text, guid.data3);
  for (std::uint8_t& byte : guid.data4) read = read && TakeField(text, byte);
  return read ? std::optional(guid) : std::nullopt;
}

}  // namespace zv
