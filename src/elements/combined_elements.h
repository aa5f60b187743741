// The combined elements, each of which names its children.
#pragma once

#include "src/elements/element_combo.h"

namespace zv {

// The state of the whole product.
class ElementOverallCombo final : public ElementCombo {
 public:
  using ElementCombo::ElementCombo;

 private:
  void Start() override;
};

// Intrusion prevention with browser protection.
class ElementIDSCombo final : public ElementCombo {
 public:
  using ElementCombo::ElementCombo;

 private:
  void Start() override;
};

// The two directions of e-mail scanning as one switch, without a status.
class ElementEmailCombo final : public ElementCombo {
 public:
  using ElementCombo::ElementCombo;

 private:
  void Start() override;
};

// The same with a status, switching anti-spam along. It cannot be set without definitions.
class ElementEmailSpamCombo final : public ElementCombo {
 public:
  using ElementCombo::ElementCombo;

 private:
  void Start() override;
  void FillUserClassData() override;

  Ref<DataEvent> definitions_date_;
};

class ElementProtectionGroup final : public ElementComboGroup {
 public:
  using ElementComboGroup::ElementComboGroup;

 private:
  void AddChildren() override;
};

class ElementPhishingGroup final : public ElementComboGroup {
 public:
  using ElementComboGroup::ElementComboGroup;

 private:
  void AddChildren() override { AddStatusChild(id::Phishing); }
};

// It has no choice of its own to be ignored: it is so while backup is switched off.
class ElementBackupGroup final : public ElementComboGroup {
 public:
  using ElementComboGroup::ElementComboGroup;

 private:
  void AddChildren() override;
  bool HasIgnoreHealthChild() const override { return false; }
  DWORD ComputeSubStatus() override;
  std::optional<DWORD> GetIgnoreHealth() override;

  Ref<DataEvent> disabled_;
};

// Its sub-status says why the tasks together look as they do.
class ElementTuneUpGroup final : public ElementComboGroup {
 public:
  using ElementComboGroup::ElementComboGroup;

 private:
  void AddChildren() override;
  DWORD ComputeSubStatus() override;
  std::optional<DWORD> GetIgnoreHealth() override;
};

}  // namespace zv
