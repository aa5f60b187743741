// The source of the boot-time protection's switch. Its service announces nothing, so the source
// reads once, publishes its own writes, and keeps no channel open in between.
#pragma once

#include "src/sources/source.h"

namespace zv {

class AggBootTimeProtection final : public Source {
 public:
  using Source::Source;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  void ReadState();

  Ref<DataEvent> enabled_;
};

}  // namespace zv
