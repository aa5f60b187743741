// What stands between a server's bytes and TinyXML, which recurses once for each level of nesting
// and trusts its input to be sound UTF-8. It keeps no state.
#pragma once

#include <optional>
#include <string>

namespace zv {

inline constexpr int kMaxXmlDepth = 256;
inline constexpr int kMaxXmlAttributes = 256;  // Of one element; the parser is quadratic in them.

// The text up to its first zero byte in a form that is safe to parse as UTF-8, or nothing when it
// is beyond the limits or not XML.
//
// Counting tags is sound only where the count and the parser agree on what a tag is. So comments,
// declarations and processing instructions, which no reader needs, are overwritten with blanks,
// malformed UTF-8 is replaced, and whatever else could hide a tag is refused.
std::optional<std::string> MakeSafeXml(std::string_view bytes);

}  // namespace zv
