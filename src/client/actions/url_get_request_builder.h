// Appends percent-encoded query parameters to an address. It belongs to one thread.
#pragma once

#include "platform/os/types.h"

namespace zv {

class URLGetRequestBuilder {
 public:
  // The address may have a query already.
  void SetBaseUrl(TextView address);

  // The same, for a site that reads "+" as a blank: from here on it is encoded.
  void SetUrlNoPlus(TextView address);

  void AddParam(TextView name, TextView value);
  void AddParamNumber(TextView name, DWORD value);

  // Letters of any script, digits and the safe characters stay. Any other character becomes its
  // code as %XX, or above 0xFF its UTF-8 bytes.
  Text Encode(TextView text) const;

  const Text& url() const { return url_; }

 private:
  Text url_;
  bool has_query_ = false;
  TextView safe_characters_ = u"-_.+!*";
};

// The byte as %XX.
inline void AppendPercentEscaped(Text& text, std::uint8_t byte) {
  constexpr TextView kDigits = u"0123456789ABCDEF";
  text += {u'%', kDigits[byte >> 4], kDigits[byte & 0xF]};
}

// All of an address that may be traced: its query can hold an account name or a token.
inline TextView WithoutQuery(TextView address) { return address.substr(0, address.find(u'?')); }

}  // namespace zv
