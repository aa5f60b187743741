// The source of the job manager's three timing settings. The manager does not announce their
// changes, so a write publishes its own value.
#pragma once

#include "src/sources/source.h"

namespace zv {

class AggJobManager final : public Source {
 public:
  using Source::Source;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;

  std::map<DWORD, Ref<DataEvent>> values_;  // By the element that shows each.
};

}  // namespace zv
