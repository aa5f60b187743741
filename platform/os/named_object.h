// A name that one process holds and others can test for. It ends with its holder, however that
// ends.
#pragma once

#include "platform/os/descriptor.h"
#include "platform/os/hresult.h"
#include "platform/os/types.h"

namespace zv::os {

class NamedObject {
 public:
  enum class Scope {
    kUser = 0,          // Among the processes of the calling user.
    kInstallation = 1,  // Among all users; only one with full rights can hold it.
  };

  // E_ALREADY_EXISTS while someone holds the name.
  HRESULT Create(TextView name, Scope scope);
  void Close();

  static bool Exists(TextView name, Scope scope);

 private:
  Descriptor guard_;
  Descriptor sign_;
};

}  // namespace zv::os
