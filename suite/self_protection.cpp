// HVClient.dll: the switch of a self-protection that protects nothing. Suite\SelfProtection:
// "State".
#include "sdk/suite/self_protection.h"
#include "platform/kq/class_factory.h"
#include "suite/common/state.h"

namespace zv::suite {
namespace {

constexpr TextView kState = u"State";

class SelfProtection final : public Object<ISelfProtection> {
 public:
  HRESULT Open() override {
    os::KeyContents contents;
    return state_.Read(contents);
  }
  HRESULT SetState(DWORD state) override { return state_.Set(kState, state); }
  HRESULT GetState(DWORD& state) override { return state_.Get(kState, state); }

 private:
  State state_{u"SelfProtection"};
};

constexpr ClassEntry kClasses[] = {{kSelfProtectionClass, MakeFactory<SelfProtection>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
