#include "src/elements/scan_age.h"

#include "sdk/zvDataPr/action_ids.h"
#include "src/common/zv_version.h"
#include "src/elements/age.h"

namespace zv {
namespace {

// What a scanner writes for "never": the eve of the epoch, or a year that cannot have come.
constexpr int kYearBeforeEpoch = 1969;
constexpr int kFirstImpossibleYear = 2100;

Guid ScanIdOf(const Ref<DataEvent>& item) {
  const auto text = item ? item->GetString() : std::nullopt;
  return text ? ParseBracedGuid(TextView(*text)).value_or(kNullGuid) : kNullGuid;
}

}  // namespace

struct ElementScanDate::Kind {
  DWORD id_source;
  TextView id_item;
  DWORD ui_kind;
  DWORD action;
  DWORD all_in_one_action;
  std::optional<DWORD> set_permission;
};

constexpr ElementScanDate::Kind ElementQuickScan::kKind{
    .id_source = id::QuickScanIdSource,
    .id_item = u"QuickScanId",
    .ui_kind = 12,
    .action = action::SwitchQuickScan,
    .all_in_one_action = action::CommandQuickScan,
    .set_permission = 0,
};

constexpr ElementScanDate::Kind ElementFSS::kKind{
    .id_source = id::FSSIdSource,
    .id_item = u"FSSId",
    .ui_kind = 0,
    .action = action::SwitchFullScan,
    .all_in_one_action = action::CommandFullScan,
};

ElementQuickScan::ElementQuickScan(ElementDescriptor descriptor)
    : ElementScanDate(std::move(descriptor), kKind) {}

ElementFSS::ElementFSS(ElementDescriptor descriptor)
    : ElementScanDate(std::move(descriptor), kKind) {}

void ElementScanDate::Start() {
  scan_action_ = IsAllInOneProduct() ? kind_.all_in_one_action : kind_.action;
  scan_id_ = Bind(kind_.id_source, kind_.id_item);
  Subscribe(provider().calendar().event());
  ElementFeature::Start();
}

HRESULT ElementScanDate::ComputeData() {
  data().Clear();
  FillUserClassData();
  if (const SystemTime date = TimeOf(source_item()); IsDated(date)) data().Set(key::Value, date);
  if (scan_id_ && scan_id_->GetString()) data().Set(key::ItemGuid, ScanIdOf(scan_id_));
  SetStatusKeys();
  data().SetDword(key::UiKind, kind_.ui_kind);
  data().SetDword(key::Action, scan_action_);
  data().SetDword(key::FixAction, scan_action_);
  return S_OK;
}

// Everyone may start a scan.
void ElementScanDate::FillUserClassData() {
  const Permissions scan{.set = kind_.set_permission, .fix = 1, .launch = 1};
  Permissions full = scan;
  full.options = 1;
  full.ignore = descriptor().ignore_permission;
  SetPermissions(full, StandardUsersAllowed() ? full : scan);
}

DWORD ElementScanDate::ComputeStatus() {
  const SystemTime date = TimeOf(source_item());
  const bool impossible = date.year == kYearBeforeEpoch || date.year >= kFirstImpossibleYear;
  return Rated(impossible ? AgeRating{.status = status::AtRisk} : RateAge(date), provider(), id());
}

HRESULT ElementScanDate::ApplyRequest(PropertyBag& bag) {
  return Request{bag}.operation == op::IgnoreHealth ? ElementFeature::ApplyRequest(bag) : E_NOTIMPL;
}

void ElementScanHealth::Start() {
  grace_ = Bind(id::Health_GraceSource, u"Health_Grace");
  quick_.date = Bind(id::QuickScanDateSource, u"QuickScanDate");
  quick_.id = Bind(id::QuickScanIdSource, u"QuickScanId");
  full_.date = Bind(id::FSSDateSource, u"FSSDate");
  full_.id = Bind(id::FSSIdSource, u"FSSId");
  BindHealth(id::QuickScanDate, quick_);
  BindHealth(id::FSSDate, full_);
  ElementFeature::Start();
}

void ElementScanHealth::BindHealth(DWORD element, Scan& scan) {
  scan.ignored = Bind(element, MakeIgnoreHealthName(element));
  scan.health = Bind(element, MakeHealthName(element));
}

HRESULT ElementScanHealth::ComputeData() {
  const DWORD health = ComputeStatus();
  const bool due = health == status::Warning || health == status::AtRisk;
  SetPermissionsIfAllowed({.fix = due, .ignore = descriptor().ignore_permission});
  data().SetDword(key::Status, health);
  SetIgnoreHealth();
  const Scan& last = LastScan();
  data().Set(key::Value, TimeOf(last.date));
  data().Set(key::ItemGuid, ScanIdOf(last.id));
  data().SetDword(key::FixAction, action::SwitchQuickScan);
  return S_OK;
}

// A date that is not valid is earlier than any other.
const ElementScanHealth::Scan& ElementScanHealth::LastScan() const {
  return ToTimePoint(TimeOf(quick_.date)) < ToTimePoint(TimeOf(full_.date)) ? full_ : quick_;
}

DWORD ElementScanHealth::ComputeStatus() {
  if (DwordOf(grace_) == 1) return status::Good;
  std::optional<DWORD> best;
  for (const Scan* scan : {&quick_, &full_}) {
    if (!scan->health || DwordOf(scan->ignored, 1) == 1) continue;
    const DWORD health = scan->health->GetDword();
    if (!best || health < *best) best = health;
  }
  return best.value_or(status::Good);
}

HRESULT ElementScanHealth::ApplyRequest(PropertyBag& bag) {
  return Request{bag}.operation == op::IgnoreHealth ? ElementFeature::ApplyRequest(bag) : S_OK;
}

}  // namespace zv
