// The source of the shields' state and settings.
#pragma once

#include "src/sources/engine_source.h"

namespace zv {

class AggShields final : public EngineSource<IShields, IShieldsSink> {
 public:
  using EngineSource::EngineSource;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  Result CreateEngine(Ref<IShields>& out) override { return CreateAvObject(kShieldsClass, out); }
  void OnShieldsChanged(Change change, const PropertyBag& settings) override;

  // These run inside Update. What the engine does not tell stays as it is.
  HRESULT ReadEngineState(IShields& engine, Changes& changes);
  void TakeSettings(const PropertyBag& settings, Changes& changes);

  Ref<DataEvent> enabled_;
  Ref<DataEvent> error_;
  std::vector<Ref<DataEvent>> settings_;  // In the order of kSettings.
};

}  // namespace zv
