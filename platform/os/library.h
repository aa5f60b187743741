// A shared library loaded at run time.
#pragma once

#include <memory>

#include "platform/os/types.h"

namespace zv::os {

// The code stays mapped until the process ends, also after the last Library has gone: a thread that
// gives up a module's last object is still running that module's code.
class Library {
 public:
  Library() = default;

  // An empty Library, with a trace, when the file cannot be loaded.
  explicit Library(TextView path);

  explicit operator bool() const { return handle_ != nullptr; }

  // Null when the library has no such export.
  template <class Function>
  Function* Find(const char* name) const {
    return reinterpret_cast<Function*>(FindAddress(name));
  }

 private:
  struct Closer {
    void operator()(void* handle) const;
  };

  void* FindAddress(const char* name) const;

  std::unique_ptr<void, Closer> handle_;
};

}  // namespace zv::os
