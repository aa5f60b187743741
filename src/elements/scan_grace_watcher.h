// Ends the grace period after installation, once the first definitions have been downloaded and a
// first scan has run. When it starts outside that period it never acts.
#pragma once

#include "src/elements/user_element.h"

namespace zv {

class ElementScanGraceWatcher final : public UserElement {
 public:
  using UserElement::UserElement;

 private:
  void Start() override;
  HRESULT ComputeData() override;
  void OnDataChanged(DataEvent& event) override;

  bool IsGraceOver() const;
  void EndGraceIfOver();

  Ref<DataEvent> grace_;
  Ref<DataEvent> full_scan_ran_;
  Ref<DataEvent> quick_scan_ran_;
  Ref<DataEvent> download_ran_;
};

}  // namespace zv
