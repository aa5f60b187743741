#include "platform/os/library.h"

#include <dlfcn.h>

#include "platform/os/files.h"
#include "platform/os/trace.h"

namespace zv::os {

Library::Library(TextView path)
    : handle_(path.empty()
                  ? nullptr
                  : dlopen(NativePath(path).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
  if (handle_) return;
  const char* reason = dlerror();
  trace::Error("cannot load {}: {}", path, reason ? reason : "no path");
}

void Library::Closer::operator()(void* handle) const { dlclose(handle); }

void* Library::FindAddress(const char* name) const {
  return handle_ ? dlsym(handle_.get(), name) : nullptr;
}

}  // namespace zv::os
