// The error event that a failed request to an element raises, on either side of the channel.
#pragma once

#include "platform/os/types.h"

namespace zv {

// The sub-code of the "3040" error event: 10003 for operation 0 on element 3.
constexpr DWORD ElementErrorSubCode(DWORD id, DWORD operation) {
  return (operation + 1) * (id < 10000 ? 10000 : 100000) + id;
}
inline constexpr TextView kElementErrorCode = u"3040";

}  // namespace zv
