// Settings that travel as a bag of DWORDs, kept under their keys in decimal.
#pragma once

#include "suite/common/state.h"

namespace zv::suite {

// Values that are not numbered, or not DWORDs, are left out.
HRESULT ReadNumbered(const State& state, PropertyBag& out);

// All or none. E_INVALIDARG for a value that is no DWORD.
HRESULT WriteNumbered(const State& state, const PropertyBag& values);

}  // namespace zv::suite
