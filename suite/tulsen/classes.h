// The factories of the engine's objects.
#pragma once

#include "platform/kq/interface.h"

namespace zv::suite {

Ref<IClassFactory> MakeAutoProtectFactory();
Ref<IClassFactory> MakeDefinitionsFactory();
Ref<IClassFactory> MakeEmailScannerFactory();
Ref<IClassFactory> MakeAvOptionsFactory();
Ref<IClassFactory> MakeShieldsFactory();
Ref<IClassFactory> MakeSpywareFactory();

}  // namespace zv::suite
