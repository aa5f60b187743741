#include "src/sources/agg_volatile_value.h"

namespace zv {

void AggVolatileValue::Start() {
  value_ = Produce(descriptor().name);
  if (descriptor().initial_value != kNone) value_->SetDword(descriptor().initial_value);
  Source::Start();
}

HRESULT AggVolatileValue::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (!value_ || request.operation != op::Set || !request.value) return E_FAIL;
  value_->Publish(*request.value);
  return S_OK;
}

}  // namespace zv
