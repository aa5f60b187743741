/*
 * Rates the virus definitions by the age of their date and shows a date with the actions that go
 * with it. ElementDefsLastEffective reuses the whole computation and then replaces only the UI
 * kind, the action and the permissions.
 */
#include "src/elements/definitions_age.h"

#include "sdk/zvDataPr/action_ids.h"
#include "src/elements/age.h"

namespace zv {

void ElementDefsDate::Start() {
  Subscribe(provider().calendar().event());
  grace_ = Bind(id::Health_GraceSource, u"Health_Grace");
  definitions_date_ = Bind(id::DefinitionsSource, u"DefsDate");
  ElementFeature::Start();
}

HRESULT ElementDefsDate::ComputeData() {
  // Without this, a date from an earlier computation would remain as the value when the item no
  // longer holds one.
  data().Clear();
  FillUserClassData();
  if (const SystemTime shown = TimeOf(source_item()); IsDated(shown)) {
    data().Set(key::Value, shown);
  } else {
    trace::Warning("{} holds no date", descriptor().name);
  }
  data().SetDword(key::Status, ComputeStatus());
  data().SetDword(key::IgnoreHealth, 0);
  data().SetDword(key::FixAction, action::RunTool);
  SetUiKind();
  return S_OK;
}

void ElementDefsDate::FillUserClassData() { SetPermissionsIfAllowed({.fix = 1, .launch = 1}); }

// The rating goes by DefsDate, not by the source item whose date is shown. Without a date the
// status is AtRisk even in grace. Both that case and grace hand the calendar an empty moment.
DWORD ElementDefsDate::ComputeStatus() {
  const SystemTime date = TimeOf(definitions_date_);
  AgeRating rating{.status = status::AtRisk};
  if (IsDated(date)) {
    rating = DwordOf(grace_) == 1 ? AgeRating{.status = status::Good} : RateAge(date);
  }
  return Rated(rating, provider(), id());
}

HRESULT ElementDefsLastEffective::ComputeData() {
  const HRESULT computed = ElementDefsDate::ComputeData();
  data().SetDword(key::UiKind, 0);
  data().SetDword(key::Action, action::RunTool);
  return computed;
}

void ElementDefsLastEffective::FillUserClassData() {
  SetPermissionsIfAllowed({.fix = 1, .options = 1, .launch = 1});
}

}  // namespace zv
