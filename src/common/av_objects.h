// The objects of the anti-virus engine, through the module manager. Any thread may call.
#pragma once

#include "sdk/suite/av_engine.h"
#include "src/common/siblings.h"

namespace zv {

template <class Interface>
Result CreateAvObject(const Guid& clsid, Ref<Interface>& out) {
  return CreateObjectFromModule(ModuleFolder::kInstallation, kAvEngineModule, clsid, out);
}

// The options object, by IGlobalOptions or IScanOptions.
template <class Interface>
Result CreateAvOptions(Ref<IAvOptions>& out) {
  Ref<Interface> options;
  const Result created = CreateAvObject(kAvOptionsClass, options);
  out = options;
  return created;
}

inline Result LoadAvScanOptions(Ref<IAvOptions>& out) { return CreateAvOptions<IScanOptions>(out); }

}  // namespace zv
