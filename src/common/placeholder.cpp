/*
 * Copies the text from front to back, putting the value in at the first placeholder; the value
 * itself is not scanned.
 */
#include "src/common/placeholder.h"

namespace zv {
namespace {

// Of the placeholder with which the text begins; 0 when it begins with none.
std::size_t PlaceholderLength(TextView text) {
  const auto is_at = [&](std::size_t index, TextView choices) {
    return index < text.size() && choices.find(text[index]) != TextView::npos;
  };
  const std::size_t conversion = is_at(1, u"lhw") ? 2 : 1;
  // In "%lu" the size letter moves the conversion to index 2, so the length is 3; in "%d" it is 2.
  return is_at(0, u"%") && is_at(conversion, u"sSdiu") ? conversion + 1 : 0;
}

}  // namespace

Text SubstitutePlaceholder(TextView text, TextView value) {
  Text filled;
  bool substituted = false;
  while (!text.empty()) {
    if (const std::size_t length = substituted ? 0 : PlaceholderLength(text)) {
      filled += value;
      text.remove_prefix(length);
      substituted = true;
    } else {
      filled += text.front();
      // Skipping both signs makes "%%s" come out as "%s".
      text.remove_prefix(text.starts_with(u"%%") ? 2 : 1);
    }
  }
  return filled;
}

}  // namespace zv
