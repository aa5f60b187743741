// Suite\AVOptions: each global option and each scan option under its own name.
#include "suite/tulsen/engine_object.h"

namespace zv::suite {
namespace {

class AvOptions final : public EngineObject<IAvOptionsSink, IGlobalOptions, IScanOptions> {
 public:
  AvOptions() : EngineObject(u"AVOptions") {}

  HRESULT SetOption(TextView name, DWORD value) override { return state_.Set(name, value); }
  HRESULT RemoveOption(TextView name) override { return state_.Delete(name); }
  HRESULT GetOption(TextView name, DWORD& value) override { return state_.Get(name, value); }

 private:
  void Notify(IAvOptionsSink& sink, TextView name) override {
    if (DWORD value = 0; Succeeded(state_.Get(name, value))) sink.OnOptionChanged(name, value);
  }
};

}  // namespace

Ref<IClassFactory> MakeAvOptionsFactory() { return MakeFactory<AvOptions>(); }

}  // namespace zv::suite
