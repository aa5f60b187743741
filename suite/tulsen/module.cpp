// tulsen.dll: an anti-virus engine that keeps its settings and scans nothing.
#include "platform/kq/class_factory.h"
#include "sdk/suite/av_engine.h"
#include "suite/tulsen/classes.h"

namespace zv::suite {

constexpr ClassEntry kClasses[] = {
    {kAutoProtectClass, MakeAutoProtectFactory},   {kDefinitionsClass, MakeDefinitionsFactory},
    {kEmailScannerClass, MakeEmailScannerFactory}, {kAvOptionsClass, MakeAvOptionsFactory},
    {kShieldsClass, MakeShieldsFactory},           {kSpywareClass, MakeSpywareFactory},
};

}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
