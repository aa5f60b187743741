// kqVrTrst.dll: trusts a file that nobody but its owner can write.
#include "platform/kq/class_factory.h"
#include "platform/os/files.h"
#include "sdk/suite/trust.h"

namespace zv::suite {
namespace {

class TrustVerifier final : public Object<ITrustSession, ITrustVerifier> {
 public:
  void SetSilent(bool /*silent*/) override {}  // It never asks the user anything.

  bool Supports(DWORD version) override { return version == kVersion; }

  Verdict VerifyFile(TextView path, DWORD /*policy*/) override {
    return Guarded(Verdict::kRejected, [&] {
      os::FileInfo file;
      const bool safe = Succeeded(os::GetFileInfo(path, file)) && !file.writable_by_others;
      return safe ? Verdict::kTrusted : Verdict::kRejected;
    });
  }
};

constexpr ClassEntry kClasses[] = {{kTrustVerifierClass, MakeFactory<TrustVerifier>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
