// The parts of the layer that rest on large libraries. Each is a shared library of its own, loaded
// on first use, so that the service, which needs neither, pays for neither. Only this folder's
// parent uses them. Any thread may call.
#pragma once

#include "platform/os/installation.h"
#include "platform/os/library.h"
#include "platform/os/text.h"

namespace zv::os {

// Null when the library cannot be loaded or set up.
template <class Backend>
const Backend* LoadBackend() {
  static const Backend* const backend = [] {
    const Library library(AppendPath(ProgramFolder(), Backend::kLibrary));
    auto* const get = library.Find<const Backend*()>("GetBackend");
    return get ? get() : nullptr;
  }();
  return backend;
}

}  // namespace zv::os
