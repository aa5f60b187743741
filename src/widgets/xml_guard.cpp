#include "src/widgets/xml_guard.h"

#include <algorithm>

#include "platform/os/text.h"

namespace zv {
namespace {

constexpr std::size_t kRefused = std::string_view::npos;

bool StartsName(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

// The parser takes everything up to the next semicolon for the number, tags and quotes included.
bool HasSoundCharacterReferences(std::string_view text) {
  for (std::size_t start; (start = text.find("&#")) != text.npos;) {
    text.remove_prefix(start + 2);
    const std::size_t end = text.find_first_not_of("x0123456789abcdefABCDEF");
    if (end == text.npos || text[end] != ';') return false;
  }
  return true;
}

// These two give the length of the markup that `text` begins with, or kRefused.
std::size_t LengthThrough(std::string_view text, std::string_view opening,
                          std::string_view closing) {
  const std::size_t end = text.find(closing, opening.size());
  return end == text.npos ? kRefused : end + closing.size();
}

std::size_t TagLength(std::string_view text) {
  int attributes = 0;
  for (std::size_t at = 0; (at = text.find_first_of("\"'=>", at)) != text.npos; ++at) {
    if (text[at] == '>') return HasSoundCharacterReferences(text.substr(0, at)) ? at + 1 : kRefused;
    if (text[at] != '=') at = text.find(text[at], at + 1);
    if (at == text.npos || (text[at] == '=' && ++attributes > kMaxXmlAttributes)) break;
  }
  return kRefused;
}

enum class Piece { kContent, kIgnored, kStartTag, kEndTag };

// The kind and the length of what `text` begins with.
std::pair<Piece, std::size_t> NextPiece(std::string_view text) {
  if (text.front() != '<') {
    const std::string_view content = text.substr(0, text.find('<'));
    return {Piece::kContent, HasSoundCharacterReferences(content) ? content.size() : kRefused};
  }
  if (text.starts_with("<![CDATA[")) {
    return {Piece::kContent, LengthThrough(text, "<![CDATA[", "]]>")};
  }
  if (text.starts_with("<!--")) return {Piece::kIgnored, LengthThrough(text, "<!--", "-->")};
  if (text.starts_with("<!") || text.starts_with("<?")) {
    return {Piece::kIgnored, LengthThrough(text, "<", ">")};
  }
  const std::size_t length = TagLength(text);
  if (text.starts_with("</")) return {Piece::kEndTag, length};
  if (length == kRefused || !StartsName(text[1])) return {Piece::kStartTag, kRefused};
  return {text.substr(0, length).ends_with("/>") ? Piece::kContent : Piece::kStartTag, length};
}

}  // namespace

std::optional<std::string> MakeSafeXml(std::string_view bytes) {
  std::string xml = ToUtf8(FromUtf8(bytes.substr(0, bytes.find('\0'))));
  int depth = 0;
  for (std::size_t at = 0; at < xml.size();) {
    const auto [piece, length] = NextPiece(std::string_view(xml).substr(at));
    if (length == kRefused || (piece == Piece::kStartTag && ++depth > kMaxXmlDepth) ||
        (piece == Piece::kEndTag && --depth < 0)) {
      return std::nullopt;
    }
    if (piece == Piece::kIgnored) std::fill_n(&xml[at], length, ' ');
    at += length;
  }
  if (depth != 0) return std::nullopt;
  return xml;
}

}  // namespace zv
