// The source of the spyware protection's switch.
#pragma once

#include "src/common/module_loader.h"
#include "src/sources/engine_source.h"

namespace zv {

class AggSpyware final : public EngineSource<ISpyware, ISpywareSink> {
 public:
  using EngineSource::EngineSource;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  Result CreateEngine(Ref<ISpyware>& out) override;
  void OnStateChanged(bool disabled) override { Report(enabled_, !disabled); }

  Ref<DataEvent> enabled_;
  VerifiedModuleLoader module_;
};

}  // namespace zv
