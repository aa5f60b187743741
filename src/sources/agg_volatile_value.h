// A DWORD that is kept in memory until the service stops.
#pragma once

#include "src/sources/source.h"

namespace zv {

class AggVolatileValue final : public Source {
 public:
  using Source::Source;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;

  Ref<DataEvent> value_;
};

}  // namespace zv
