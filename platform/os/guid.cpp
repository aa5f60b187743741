/*
 * Splits data4 after its second byte, so that the text has the five groups that ParseBracedGuid
 * reads back.
 */
#include "platform/os/guid.h"

#include <fmt/format.h>

#include "platform/os/text.h"

namespace zv {

Text GuidToString(const Guid& guid) {
  const auto tail = guid.data4.begin();
  return FromUtf8(fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}-{:02X}}}", guid.data1, guid.data2,
                              guid.data3, fmt::join(tail, tail + 2, ""),
                              fmt::join(tail + 2, guid.data4.end(), "")));
}

}  // namespace zv
