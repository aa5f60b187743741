// When the last scans ran, and the health that follows from that.
#pragma once

#include "src/elements/element_feature.h"

namespace zv {

// What the quick scan and the full scan have in common. Only ignoring can be requested.
class ElementScanDate : public ElementFeature {
 public:
  HRESULT ApplyRequest(PropertyBag& bag) override;

 protected:
  struct Kind;
  ElementScanDate(ElementDescriptor descriptor, const Kind& kind)
      : ElementFeature(std::move(descriptor)), kind_(kind) {}

 private:
  void Start() override;
  HRESULT ComputeData() override;
  void FillUserClassData() override;
  DWORD ComputeStatus() override;

  const Kind& kind_;
  DWORD scan_action_ = kNone;
  Ref<DataEvent> scan_id_;
};

class ElementQuickScan final : public ElementScanDate {
 public:
  explicit ElementQuickScan(ElementDescriptor descriptor);

 private:
  static const Kind kKind;
};

class ElementFSS final : public ElementScanDate {
 public:
  explicit ElementFSS(ElementDescriptor descriptor);

 private:
  static const Kind kKind;
};

// Has the status of the better of the two scans, and shows the later one.
class ElementScanHealth final : public ElementFeature {
 public:
  using ElementFeature::ElementFeature;

  HRESULT ApplyRequest(PropertyBag& bag) override;

 private:
  struct Scan {
    Ref<DataEvent> date;
    Ref<DataEvent> id;
    Ref<DataEvent> health;
    Ref<DataEvent> ignored;
  };

  void Start() override;
  HRESULT ComputeData() override;
  DWORD ComputeStatus() override;

  void BindHealth(DWORD element, Scan& scan);
  const Scan& LastScan() const;

  Ref<DataEvent> grace_;
  Scan quick_;
  Scan full_;
};

}  // namespace zv
