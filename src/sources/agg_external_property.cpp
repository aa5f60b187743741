#include "src/sources/agg_external_property.h"

#include "platform/kq/module_manager.h"

namespace zv {

void AggExternalProperty::Start() {
  value_ = Produce(descriptor().name);
  const Text& module = descriptor().provider_module;
  Ref<IDataProvider> other;
  const Result created = GetModuleManager().CreateObject(module, kDataProviderClass, other);
  if (!other) {
    trace::Error("no data provider in {}: {}", module, trace::Code{created});
    return ReportFailure(HResultBitsOf(created));  // Not started, so the next user tries again.
  }
  if (foreign_.Follow(*other, descriptor().foreign_id, this, stop_event())) Read();
  Source::Start();
}

void AggExternalProperty::OnElementDataChanged(Cookie cookie) {
  if (foreign_.IsMeant(cookie)) Read();
}

void AggExternalProperty::Read() {
  Update(/*fire=*/true, [&](Changes& changes) {
    const DWORD key = descriptor().property_key;
    const Value earlier = value_->GetValue();
    if (Failed(value_->UpdateFromBag(key, foreign_.GetData(), /*fire=*/false))) {
      trace::Error("element {} has no value under key {}", descriptor().foreign_id, key);
    }
    changes.Note(value_, value_->GetValue() != earlier);
  });
}

HRESULT AggExternalProperty::ApplyRequest(PropertyBag& bag) {
  const auto element = foreign_.get();
  if (!element) return kNotHandled;
  return element->ExecuteAction(Request{bag}.operation.value_or(op::Set), &bag, nullptr);
}

}  // namespace zv
