// The source of one value of another provider module's element. Requests go to that element as
// actions.
#pragma once

#include "src/sources/foreign_element.h"
#include "src/sources/source.h"

namespace zv {

class AggExternalProperty final : public Extends<Source, ElementDataListener> {
 public:
  using Extends::Extends;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  void Start() override;
  void Disconnect() override { foreign_.Drop(); }
  void OnElementDataChanged(Cookie cookie) override;

  void Read();

  Ref<DataEvent> value_;
  ForeignElement foreign_;
};

}  // namespace zv
