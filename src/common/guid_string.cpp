#include "src/common/guid_string.h"

namespace zv {

HRESULT GuidFromString(TextView text, Guid& out) {
  if (text.empty()) return E_POINTER;
  const auto guid = ParseBracedGuid(text);
  if (!guid) return E_INVALIDARG;
  out = *guid;
  return S_OK;
}

}  // namespace zv
