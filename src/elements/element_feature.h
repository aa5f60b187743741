// One protection feature or health item. It shows a value of its source and the status that follows
// from it, and produces that status as "Health" followed by its id, for the combined elements.
#pragma once

#include "src/elements/user_element.h"

namespace zv {

class ElementFeature : public UserElement {
 public:
  using UserElement::UserElement;

  // op::IgnoreHealth goes to the ignore-health child, all else to the source.
  HRESULT ApplyRequest(PropertyBag& bag) override;
  void Refresh() override;

 protected:
  void Start() override;
  HRESULT ComputeData() override;
  void OnDataChanged(DataEvent& event) override;

  // These run under the data lock.
  virtual void FillUserClassData();
  virtual void SetUiKind();
  virtual DWORD ComputeStatus();

  // For an element of whose data a combined element reads more than the status.
  virtual bool AlwaysFiresHealth() const { return false; }

  // The default value, the status, the ignore-health flag and the UI kind.
  void SetStatusKeys();

  void PublishHealth();

  // Null when the source does not produce an item of this element's name.
  const Ref<DataEvent>& source_item() const { return source_item_; }

 private:
  Ref<DataEvent> source_item_;
  Ref<DataEvent> health_item_;
};

}  // namespace zv
