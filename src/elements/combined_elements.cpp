/*
 * Declares which elements each combined element is made of; the base classes work out the joint
 * result. Children are added in three roles: for the status, for a named setting, and as elements
 * to be controlled along with the combination. The combos add theirs in Start before calling
 * ElementCombo::Start, the groups in AddChildren. The backup and tune-up groups also derive their
 * own sub-status and whether their health is ignored.
 */
#include "src/elements/combined_elements.h"

#include "sdk/zvDataPr/action_ids.h"
#include "src/elements/age.h"

namespace zv {
namespace {

// ElementOverallCombo and ElementBackupGroup both go through this list, so an element added here
// counts in both; the tune-up list below is shared in the same way.
constexpr DWORD kBackupElements[] = {id::BU_BackupConfigured, id::BU_OnlineStorage,
                                     id::BU_Migration};
constexpr DWORD kTuneUpTasks[] = {id::TU_WindowsTemp, id::TU_IETemp, id::TU_IEHist,
                                  id::TU_DiskDefrag, id::TU_RegClean};

}  // namespace

void ElementOverallCombo::Start() {
  // Both actions are always the same one: the fix panel where FixListLink is enabled, otherwise
  // the details.
  action_id_ = second_action_id_ =
      provider().IsElementEnabled(id::FixListLink) ? action::ShowFixPanel : action::ShowDetails;
  for (const DWORD child :
       {id::FW, id::EmailIn, id::EmailOut, id::AP, id::DefsLastEffective, id::ScanHealth, id::IDS,
        id::Phishing, id::SpywareAll, id::Shields, id::BrowserIE}) {
    AddStatusChild(child);
  }
  for (const DWORD child : kBackupElements) AddStatusChild(child);
  for (const DWORD child : kTuneUpTasks) AddStatusChild(child);
  ElementCombo::Start();
}

void ElementIDSCombo::Start() {
  AddStatusChild(id::IDS);
  AddSettingChild(u"IDS", id::IDS, id::IDSSource);
  AddControllableChild(id::IDS);
  AddStatusChild(id::BrowserIE);
  // Two settings belong to the one element BrowserIE, so it is added once for its status and once
  // for control, but twice as a setting child.
  AddSettingChild(u"BrowserIE", id::BrowserIE, id::IDSSource);
  AddSettingChild(u"BrowserFF", id::BrowserIE, id::IDSSource);
  AddControllableChild(id::BrowserIE);
  ElementCombo::Start();
}

void ElementEmailCombo::Start() {
  AddSettingChild(u"EmailIn", id::EmailIn, id::EmailSource);
  AddSettingChild(u"EmailOut", id::EmailOut, id::EmailSource);
  for (const DWORD child : {id::EmailIn, id::EmailOut}) AddControllableChild(child);
  ElementCombo::Start();
}

void ElementEmailSpamCombo::Start() {
  for (const DWORD child : {id::EmailIn, id::EmailOut}) AddStatusChild(child);
  AddSettingChild(u"EmailIn", id::EmailIn, id::EmailSource);
  AddSettingChild(u"EmailOut", id::EmailOut, id::EmailSource);
  // TAS is only controlled: it adds neither a status nor a setting, so its own state is not among
  // those combined here.
  for (const DWORD child : {id::EmailIn, id::EmailOut, id::TAS}) AddControllableChild(child);
  definitions_date_ = Bind(id::DefinitionsSource, u"DefsDate");
  ElementCombo::Start();
}

void ElementEmailSpamCombo::FillUserClassData() {
  // Without the item no permissions are set at all. With it, setting is granted only once the
  // definitions have a date, and standard users who are not allowed more keep just launching.
  if (!definitions_date_) return;
  const Permissions full{.set = GrantIf(IsDated(definitions_date_->GetTime())),
                         .fix = 1,
                         .options = 0,
                         .launch = 1,
                         .ignore = 1};
  SetPermissions(full, StandardUsersAllowed() ? full : Permissions{.options = 0, .launch = 1});
}

void ElementProtectionGroup::AddChildren() {
  for (const DWORD child : {id::FW, id::EmailIn, id::EmailOut, id::AP, id::DefsLastEffective,
                            id::ScanHealth, id::IDS, id::SpywareAll, id::Shields, id::BrowserIE}) {
    AddStatusChild(child);
  }
}

void ElementBackupGroup::AddChildren() {
  for (const DWORD child : kBackupElements) AddStatusChild(child);
  AddControllableChild(id::BU_BackupConfigured);
  disabled_ = Bind(id::BU_BackupDisabledSource, u"BU_BackupDisabled");
}

// Only BU_BackupConfigured explains the group's state; the sub-statuses of the other two children
// are not looked at. If it is not among the status children the answer is Normal.
DWORD ElementBackupGroup::ComputeSubStatus() {
  const auto child =
      std::ranges::find(status_children(), id::BU_BackupConfigured, &StatusChild::id);
  if (child == status_children().end()) return sub_status::Normal;
  return ReadElementStatus(child->id).sub_status.value_or(sub_status::Normal);
}

std::optional<DWORD> ElementBackupGroup::GetIgnoreHealth() {
  return disabled_ ? std::optional<DWORD>(disabled_->GetDword() == 1) : std::nullopt;
}

void ElementTuneUpGroup::AddChildren() {
  for (const DWORD child : kTuneUpTasks) AddStatusChild(child);
}

// The combined status is read from the data, so it must have been stored before this runs; without
// it the answer is Normal.
DWORD ElementTuneUpGroup::ComputeSubStatus() {
  const auto combined = data().GetDword(key::Status);
  if (!combined) return sub_status::Normal;

  std::size_t in_grace = 0, switched_off = 0, heeded = 0, failing = 0, never_run = 0;
  for (const StatusChild& child : status_children()) {
    const ElementStatus task = ReadElementStatus(child.id);
    in_grace += task.sub_status == sub_status::InGrace;
    switched_off += task.sub_status == sub_status::SwitchedOff;
    // An ignored task has already been counted for grace and for being switched off, but does not
    // count as heeded or failing.
    if (task.ignored == 1u) continue;
    ++heeded;
    if (task.status.value_or(status::Good) == status::Good) continue;
    ++failing;
    never_run += task.sub_status == sub_status::NeverRun;
  }

  if (combined != status::Good) {
    // NeverRun needs every heeded task to have never run, and more than one of them. With two of
    // five tasks ignored and the other three never run, failing, never_run and heeded are all 3,
    // which gives NeverRun; a single failing task gives Normal.
    return failing != 1 && never_run == heeded ? sub_status::NeverRun : sub_status::Normal;
  }
  // One task in grace is enough, while SwitchedOff takes all of the children.
  if (in_grace > 0) return sub_status::InGrace;
  return switched_off == status_children().size() ? sub_status::SwitchedOff : sub_status::Normal;
}

// This reads the sub-status from the data, so ComputeSubStatus must have run and its result been
// stored first.
std::optional<DWORD> ElementTuneUpGroup::GetIgnoreHealth() {
  return GrantIf(data().GetDword(key::SubStatus) == sub_status::SwitchedOff);
}

}  // namespace zv
