// The user's choice to ignore one element's health. It is a child of that element, not a row of the
// catalogue, and produces "IgnoreHealth" followed by the owner's id: 1 while either of two stored
// sub-items is 1.
#pragma once

#include "src/sources/source.h"

namespace zv {

class AggIgnoreHealth final : public Source {
 public:
  // To be handed to the owner's AddChild.
  static Ref<AggIgnoreHealth> Create(ElementProvider& provider, DWORD owner_id);

  using Source::Source;

  // Takes op::IgnoreHealth only.
  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  struct SubItem {
    Ref<ElementImpl> stored;
    Ref<DataEvent> value;
  };

  void Start() override;
  void OnDataChanged(DataEvent& event) override;

  void AddSubItem(DWORD index);
  void Combine(bool fire);

  Ref<DataEvent> ignored_;
  std::map<DWORD, SubItem> sub_items_;
};

}  // namespace zv
