// Suite\AutoProtect: "State", and each option under its own name.
#include "suite/tulsen/engine_object.h"

namespace zv::suite {
namespace {

constexpr TextView kState = u"State";

class AutoProtect final : public EngineObject<IAutoProtectSink, IAutoProtect> {
 public:
  AutoProtect() : EngineObject(u"AutoProtect") {}

  HRESULT GetState(DWORD& state) override { return state_.Get(kState, state); }
  HRESULT SetEnabled(bool enabled) override {
    return state_.Set(kState, enabled ? kStateOn : kStateOff);
  }
  HRESULT SetOption(TextView name, DWORD value) override { return state_.Set(name, value); }
  HRESULT GetOption(TextView name, DWORD& value) override { return state_.Get(name, value); }

 private:
  void Notify(IAutoProtectSink& sink, TextView name) override {
    DWORD value = 0;
    if (Succeeded(state_.Get(name, value)) && EqualsIgnoreCase(name, kState)) {
      sink.OnStateChanged(value);
    } else {
      sink.OnOptionsChanged(name, value);
    }
  }
};

}  // namespace

Ref<IClassFactory> MakeAutoProtectFactory() { return MakeFactory<AutoProtect>(); }

}  // namespace zv::suite
