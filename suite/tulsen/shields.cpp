// Suite\Shields: each setting under its decimal number.
#include "suite/common/numbered_values.h"
#include "suite/tulsen/engine_object.h"

namespace zv::suite {
namespace {

class Shields final : public EngineObject<IShieldsSink, IShields> {
 public:
  Shields() : EngineObject(u"Shields") {}

  HRESULT QuerySettings(PropertyBag& out) override { return ReadNumbered(state_, out); }
  HRESULT ApplySettings(const PropertyBag& changed) override {
    return WriteNumbered(state_, changed);
  }

 private:
  void Notify(IShieldsSink& sink, TextView name) override {
    const DWORD key = ParseNumber<DWORD>(name).value_or(shields::kState);
    const bool of_state = key == shields::kState || key == shields::kLastError;
    PropertyBag settings;
    ReadNumbered(state_, settings);
    sink.OnShieldsChanged(of_state ? IShieldsSink::Change::kState : IShieldsSink::Change::kSettings,
                          settings);
  }
};

}  // namespace

Ref<IClassFactory> MakeShieldsFactory() { return MakeFactory<Shields>(); }

}  // namespace zv::suite
