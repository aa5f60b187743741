// Loading a sibling module directly, without the module manager. A loader holds one module and
// belongs to one thread at a time; release the module's objects before the loader goes.
#pragma once

#include "platform/kq/module.h"
#include "sdk/suite/trust.h"

namespace zv {

class ModuleLoader {
 public:
  virtual ~ModuleLoader() = default;

  // Succeeds at once when a module is loaded already, whichever it is.
  Result Load(TextView path);
  Result LoadFromPathToken(TextView token);
  void Unload() { module_ = {}; }
  bool loaded() const { return module_.loaded(); }

  template <class Interface>
  Result CreateObject(const Guid& clsid, Ref<Interface>& out) const {
    return Receive(out,
                   [&](void** raw) { return module_.CreateObject(clsid, Interface::kIid, raw); });
  }

 protected:
  virtual Result VerifyFile(TextView /*path*/) { return rc::kOk; }

 private:
  Module module_;
};

// Has the suite's trust verifier look at the file first. Without a verifier, any existing file
// passes.
class VerifiedModuleLoader final : public ModuleLoader {
 public:
  Result VerifyFile(TextView path) override;

 private:
  void CreateVerifier();

  ModuleLoader verifier_module_;
  Ref<ITrustVerifier> verifier_;
};

// Each answers rc::kPathNotFound when the folder or the component's path is not known.
Result LoadModuleFromInstallDir(ModuleLoader& loader, TextView file_name);
Result LoadSharedModule(ModuleLoader& loader, TextView file_name);
Result LoadComponentModule(ModuleLoader& loader, const Guid& component);

}  // namespace zv
