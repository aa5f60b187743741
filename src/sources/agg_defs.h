// The source of the definitions' dates. It also decides "DefsLastEffective", the moment from which
// the definitions count as current, which a child keeps in the settings store.
#pragma once

#include "src/sources/engine_source.h"

namespace zv {

class AggDefs final : public EngineSource<IDefinitions, IDefinitionsSink> {
 public:
  using EngineSource::EngineSource;

  // The day that a streamed update's revision, such as "20260131.002", begins with.
  static std::optional<SystemTime> ParseRevisionDate(TextView text);

 private:
  enum class Occasion { kStart, kFullUpdate, kStreamedUpdate };

  // All times are UTC; one that is not known is zero.
  struct Definitions {
    SystemTime date;
    DWORD revision = 0;
    SystemTime stream_date;
    SystemTime stream_revision_date;
  };

  void Start() override;
  Result CreateEngine(Ref<IDefinitions>& out) override {
    return CreateAvObject(kDefinitionsClass, out);
  }
  void OnDefinitionsChanged(const PropertyBag& information) override;

  void AddLastEffectiveChild();
  static std::optional<Definitions> ReadDefinitions(const PropertyBag& information);

  // These run inside Update.
  void ProcessDefinitions(const PropertyBag& information, Occasion occasion, Changes& changes);
  std::optional<SystemTime> DecideLastEffective(const Definitions& found, Occasion occasion) const;
  void StoreLastEffective(const SystemTime& moment, Changes& changes);

  Ref<DataEvent> date_;
  Ref<DataEvent> stream_date_;
  Ref<DataEvent> last_effective_;
  Ref<ElementImpl> last_effective_child_;

  // Under Update's lock. The stream date stays that of the first reading.
  Definitions remembered_;
};

}  // namespace zv
