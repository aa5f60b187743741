// Suite\AutoProtect: "State", and each option under its own name.
#include "platform/kq/class_factory.h"
#include "platform/os/text.h"
#include "sdk/suite/av_engine.h"
#include "suite/common/state.h"
#include "suite/tulsen/classes.h"

namespace zv::suite {
namespace {

constexpr TextView kState = u"State";

class AutoProtect final : public Object<IAutoProtect> {
 public:
  HRESULT GetState(DWORD& state) override { return state_.Get(kState, state); }
  HRESULT SetEnabled(bool enabled) override {
    return state_.Set(kState, enabled ? kStateOn : kStateOff);
  }
  HRESULT SetOption(TextView name, DWORD value) override { return state_.Set(name, value); }
  HRESULT GetOption(TextView name, DWORD& value) override { return state_.Get(name, value); }

  HRESULT RegisterCallback(Ref<IAutoProtectSink> sink) override {
    if (!sink) return E_POINTER;
    return Guarded(E_OUTOFMEMORY, [&] {
      return state_.Watch([this, sink](TextView name) {
        DWORD value = 0;
        if (Succeeded(state_.Get(name, value)) && EqualsIgnoreCase(name, kState)) {
          sink->OnStateChanged(value);
        } else {
          sink->OnOptionsChanged(name, value);
        }
      });
    });
  }

  void UnregisterCallback() override { state_.Unwatch(); }

 private:
  State state_{u"AutoProtect"};
};

}  // namespace

Ref<IClassFactory> MakeAutoProtectFactory() { return MakeFactory<AutoProtect>(); }

}  // namespace zv::suite
