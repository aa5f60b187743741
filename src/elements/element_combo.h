// Elements that sum up others: a status from their status children, a value from their setting
// children, and writes that go to all their controllable children.
#pragma once

#include "src/elements/user_element.h"

namespace zv {

class ElementCombo : public UserElement {
 public:
  using UserElement::UserElement;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 protected:
  struct StatusChild {
    DWORD id;
    Ref<DataEvent> health;
    Ref<DataEvent> ignored;
  };

  void Start() override;
  HRESULT ComputeData() override;
  virtual void FillUserClassData();
  virtual bool HasIgnoreHealthChild() const { return true; }

  // For a member's Start, before it calls this class's. A child that is not enabled is left out.
  void AddStatusChild(DWORD id);
  void AddSettingChild(TextView item, DWORD feature_id, DWORD source_id);
  void AddControllableChild(DWORD id);
  const std::vector<StatusChild>& status_children() const { return status_children_; }

  // The descriptor's, unless a member's Start replaces them.
  DWORD action_id_ = descriptor().action_id;
  DWORD second_action_id_ = descriptor().second_action_id;

 private:
  DWORD CombineStatuses(ObjectList& causes) const;
  DWORD CombineValues() const;
  bool all_of() const { return descriptor().combination_rule == CombinationRule::kAllOf; }

  std::vector<StatusChild> status_children_;
  std::vector<Ref<DataEvent>> setting_items_;
  std::vector<DWORD> controllable_ids_;
};

// A category page: a combined element with a sub-status, whose actions show the details panel.
class ElementComboGroup : public ElementCombo {
 public:
  using ElementCombo::ElementCombo;

 protected:
  struct ElementStatus {
    std::optional<DWORD> status;
    std::optional<DWORD> sub_status;
    std::optional<DWORD> ignored;
  };

  void Start() override;
  HRESULT ComputeData() override;

  virtual void AddChildren() = 0;

  // These run under the data lock.
  virtual DWORD ComputeSubStatus() { return sub_status::Normal; }
  virtual std::optional<DWORD> GetIgnoreHealth() { return std::nullopt; }

  // What a child's data says now. Under the data lock it is only for children that have started.
  ElementStatus ReadElementStatus(DWORD id) const;
};

}  // namespace zv
