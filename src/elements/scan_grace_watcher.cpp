#include "src/elements/scan_grace_watcher.h"

namespace zv {

void ElementScanGraceWatcher::Start() {
  grace_ = provider().BindDataEvent(id::Health_GraceSource, u"Health_Grace");
  if (DwordOf(grace_) == 1) {
    Subscribe(grace_);
    full_scan_ran_ = Bind(id::IdleFSSJobSource, u"IdleFSSJob");
    quick_scan_ran_ = Bind(id::QuickScanJobSource, u"QuickScanJob");
    download_ran_ = Bind(id::OneTimeVDWLJobSource, u"OneTimeVDWLJob");
  }
  UserElement::Start();
  EndGraceIfOver();
}

HRESULT ElementScanGraceWatcher::ComputeData() {
  SetPermissionsForAll({.set = 0});
  data().SetDword(key::Value, DwordOf(grace_));
  return S_OK;
}

void ElementScanGraceWatcher::OnDataChanged(DataEvent& event) {
  UserElement::OnDataChanged(event);
  EndGraceIfOver();
}

bool ElementScanGraceWatcher::IsGraceOver() const {
  return HasStarted() && DwordOf(grace_) == 1 && DwordOf(download_ran_) == 1 &&
         (DwordOf(quick_scan_ran_) == 1 || DwordOf(full_scan_ran_) == 1);
}

void ElementScanGraceWatcher::EndGraceIfOver() {
  if (IsGraceOver()) provider().SendRequest(id::Health_GraceSource, op::Set, 0u);
}

}  // namespace zv
