#include "src/client/actions/url_get_request_builder.h"

#include "platform/os/text.h"

namespace zv {
namespace {

constexpr char16_t kLastSingleByte = 0xFF;

}  // namespace

void URLGetRequestBuilder::SetBaseUrl(TextView address) {
  url_ = address;
  has_query_ = address.find(u'?') != TextView::npos;
}

void URLGetRequestBuilder::SetUrlNoPlus(TextView address) {
  safe_characters_ = u"-_.!*";
  SetBaseUrl(address);
}

void URLGetRequestBuilder::AddParam(TextView name, TextView value) {
  url_ += Concat(has_query_ ? u"&" : u"?", Encode(name), u"=", Encode(value));
  has_query_ = true;
}

void URLGetRequestBuilder::AddParamNumber(TextView name, DWORD value) {
  AddParam(name, Concat(value));
}

Text URLGetRequestBuilder::Encode(TextView text) const {
  Text encoded;
  while (!text.empty()) {
    const TextView character = FirstCharacter(text);
    const char16_t unit = character.front();
    if (IsLetter(unit) || (unit >= u'0' && unit <= u'9') ||
        safe_characters_.find(unit) != TextView::npos) {
      encoded += unit;
    } else if (unit <= kLastSingleByte) {
      AppendPercentEscaped(encoded, unit);
    } else {
      for (const char byte : ToUtf8(character)) AppendPercentEscaped(encoded, byte);
    }
    text.remove_prefix(character.size());
  }
  return encoded;
}

}  // namespace zv
