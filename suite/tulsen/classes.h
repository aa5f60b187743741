// The factories of the engine's objects.
#pragma once

#include "platform/kq/interface.h"

namespace zv::suite {

Ref<IClassFactory> MakeAutoProtectFactory();

}  // namespace zv::suite
