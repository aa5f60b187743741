// Suite\Definitions: a write of "Date" or "Revision" is a full update, one of "StreamDate" or
// "StreamRevision" a streamed one. Of "Date" only the day counts.
#include "suite/tulsen/engine_object.h"

namespace zv::suite {
namespace {

constexpr TextView kStreamDate = u"StreamDate";
constexpr TextView kStreamRevision = u"StreamRevision";

class Definitions final : public EngineObject<IDefinitionsSink, IDefinitions> {
 public:
  Definitions() : EngineObject(u"Definitions") {}

  HRESULT GetInformation(PropertyBag& out) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      out = Describe();
      return S_OK;
    });
  }

 private:
  PropertyBag Describe() const {
    const SystemTime date = state_.GetOr(u"Date", SystemTime{});
    const PropertyBag stream{{definitions::kStreamTime, state_.GetOr(kStreamDate, SystemTime{})},
                             {definitions::kStreamRevision, state_.GetOr(kStreamRevision, Text())}};
    return {{definitions::kYear, date.year},
            {definitions::kMonth, date.month},
            {definitions::kDay, date.day},
            {definitions::kRevision, state_.GetOr(u"Revision", 0u)},
            {definitions::kStream, stream}};
  }

  void Notify(IDefinitionsSink& sink, TextView name) override {
    const bool streamed =
        EqualsIgnoreCase(name, kStreamDate) || EqualsIgnoreCase(name, kStreamRevision);
    PropertyBag information = Describe();
    information.SetDword(definitions::kChangeFlags,
                         streamed ? definitions::kStreamedUpdate : definitions::kFullUpdate);
    sink.OnDefinitionsChanged(information);
  }
};

}  // namespace

Ref<IClassFactory> MakeDefinitionsFactory() { return MakeFactory<Definitions>(); }

}  // namespace zv::suite
