// Suite\Spyware: "Disabled".
#include "suite/tulsen/engine_object.h"

namespace zv::suite {
namespace {

constexpr TextView kDisabled = u"Disabled";

class Spyware final : public EngineObject<ISpywareSink, ISpyware> {
 public:
  Spyware() : EngineObject(u"Spyware") {}

  HRESULT SetEnabled(bool enabled) override { return state_.Set(kDisabled, DWORD{!enabled}); }
  HRESULT GetDisabled(bool& disabled) override { return state_.Get(kDisabled, disabled); }

 private:
  void Notify(ISpywareSink& sink, TextView /*name*/) override {
    if (bool disabled = false; Succeeded(GetDisabled(disabled))) sink.OnStateChanged(disabled);
  }
};

}  // namespace

Ref<IClassFactory> MakeSpywareFactory() { return MakeFactory<Spyware>(); }

}  // namespace zv::suite
