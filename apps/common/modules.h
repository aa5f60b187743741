// The suite's modules, as the programs load them.
#pragma once

#include "apps/common/failure.h"
#include "platform/kq/module_manager.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"

namespace zv::apps {

inline Text ModulePath(TextView file_name) { return AppendPath(os::ProgramFolder(), file_name); }

// Throws when there is no such object.
template <class Interface>
Ref<Interface> CreateObject(TextView module, const Guid& clsid) {
  Ref<Interface> object;
  const Result created = GetModuleManager().CreateObject(ModulePath(module), clsid, object);
  Check(ResultToHResult(created), "cannot load " + ToUtf8(module));
  return object;
}

}  // namespace zv::apps
