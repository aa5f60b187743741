// A GUID read from its braced text. It keeps no state; any thread may call.
#pragma once

#include "platform/os/guid.h"
#include "platform/os/hresult.h"

namespace zv {

// The braced form only. E_POINTER for an empty text, E_INVALIDARG for any other that is not a GUID.
HRESULT GuidFromString(TextView text, Guid& out);

}  // namespace zv
