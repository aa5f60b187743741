// The source of the auto-protect engine's state and options.
#pragma once

#include "src/sources/engine_source.h"

namespace zv {

class AggAP final : public EngineSource<IAutoProtect, IAutoProtectSink> {
 public:
  using EngineSource::EngineSource;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  Result CreateEngine(Ref<IAutoProtect>& out) override {
    return CreateAvObject(kAutoProtectClass, out);
  }

  void OnStateChanged(DWORD state) override;
  void OnOptionsChanged(TextView name, DWORD value) override;

  void ReadEngineState(bool fire);

  Ref<DataEvent> enabled_;
  Ref<DataEvent> raw_state_;
  Ref<DataEvent> error_;
  std::vector<Ref<DataEvent>> options_;  // In the order of kOptions.
};

}  // namespace zv
