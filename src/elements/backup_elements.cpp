/*
 * Rates the backup feature from what another module reports about its backup sets and online
 * storage, combined with local items such as the switch that turns backup off. Start binds the
 * local items and follows the foreign elements. A change in one of those arrives at
 * OnElementDataChanged, which recomputes the data and then publishes the health, while ComputeData
 * turns the current values into a status and sub-status. ElementOnlineStorage also keeps a stored
 * state across runs, guarded by its own mutex because changes come in on the other module's
 * threads.
 */
#include "src/elements/backup_elements.h"

#include "platform/kq/module_manager.h"
#include "sdk/suite/foreign_elements.h"
#include "sdk/zvDataPr/action_ids.h"
#include "src/common/backup_tuning.h"
#include "src/common/zv_settings_helper.h"
#include "src/elements/backup_sets.h"

namespace zv {
namespace {

constexpr Permissions kEverything{.set = 1, .fix = 1, .options = 1, .ignore = 1};
constexpr DWORD kBackupUiKind = 4;
constexpr DWORD kStorageUiKind = 5;

constexpr TextView kStorageSettingsKey = u"Dynamic\\Zovalis\\Settings\\OnlineStorage";
constexpr TextView kStorageStateName = u"BKONState";

// A missing size counts as 0, so TrackStorageState and Rate cannot tell it from an account without
// storage.
std::uint64_t SizeAt(const PropertyBag& storage, DWORD key) {
  return storage.Get<std::uint64_t>(key).value_or(0);
}

}  // namespace

void BackupFeature::Start() {
  disabled_ = Bind(id::BU_BackupDisabledSource, u"BU_BackupDisabled");
  ElementFeature::Start();
}

void BackupFeature::OnElementDataChanged(Cookie /*cookie*/) {
  Recompute(/*only_if_changed=*/true);
  PublishHealth();
}

// Null both when no module serves the element and when the module cannot create its provider;
// either way the one trace below reports it.
Ref<IDataProvider> BackupFeature::OpenBackupModule(DWORD foreign_id) const {
  Ref<IDataProvider> other;
  if (const auto module = provider().GetProviderModule(foreign_id)) {
    GetModuleManager().CreateObject(*module, kDataProviderClass, other);
  }
  if (!other) trace::Error("no module provides element {}", foreign_id);
  return other;
}

void BackupFeature::SetRating(Rating rating) {
  data().SetDword(key::Status, rating.status);
  data().SetDword(key::SubStatus, rating.sub_status);
}

void ElementBackupConfigured::Start() {
  const auto other = OpenBackupModule(foreign::BackupSets);
  // Returning here skips the subscription, the bindings and the base class's Start.
  if (!other) return;
  Subscribe(provider().calendar().event());
  backup_grace_ = Bind(id::Health_Grace_BackupSource, u"Health_Grace_Backup");
  tune_up_grace_ = Bind(id::Health_Grace_TuneupSource, u"Health_Grace_Tuneup");
  sets_.Follow(*other, foreign::BackupSets, this, stop_event());
  BackupFeature::Start();
}

HRESULT ElementBackupConfigured::ComputeData() {
  if (!source_item() || !ignore_item()) return E_FAIL;
  SetPermissions(kEverything, StandardUsersAllowed() ? kEverything : Permissions{});

  const bool configured = source_item()->GetDword() == 1;
  const PropertyBag remote = sets_.GetData();
  const BackupSets sets(remote);
  const bool followed = configured && !IsDisabled();
  // The alarm is set only while backup is configured and not switched off; otherwise an empty
  // moment is handed over, as a set becoming overdue would not change the rating. Start subscribes
  // to the calendar's event, through which the turn is noticed without any change in the sets.
  provider().calendar().WakeAt(id(), followed ? sets.turns : std::nullopt);
  if (IsDisabled()) {
    SetRating({status::Good, sub_status::SwitchedOff});
  } else {
    SetRating(configured ? RateConfigured(sets.status) : RateUnconfigured());
  }
  // Without a configured backup the value is the all-zero time, even if the other module still
  // reports sets that have run.
  data().Set(key::Value, configured ? sets.latest : SystemTime{});
  data().SetDword(key::IgnoreHealth, IsIgnored());
  data().SetDword(key::UiKind, kBackupUiKind);
  data().SetDword(key::FixAction, configured ? action::Launch50001 : action::Launch50002);
  if (const auto guid = remote.Get<Guid>(key::ItemGuid)) data().Set(key::ItemGuid, *guid);
  return S_OK;
}

// The order decides when both grace items are 1: the tune-up grace is tested first, so overdue
// sets give Good with InGrace. With only the backup grace they give Warning, and with neither the
// status of the sets passes through.
BackupFeature::Rating ElementBackupConfigured::RateConfigured(DWORD sets_status) const {
  if (sets_status == status::Good) return {status::Good};
  if (DwordOf(tune_up_grace_) == 1) return {status::Good, sub_status::InGrace};
  if (DwordOf(backup_grace_) == 1) return {status::Warning, sub_status::InGrace};
  return {sets_status};
}

// The expectation starts at 0, so a missing backup counts against health only if
// GetBackupConfigHealth sets it to exactly 1. The tune-up grace makes it optional as well, while
// the backup grace merely softens AtRisk to Warning.
BackupFeature::Rating ElementBackupConfigured::RateUnconfigured() const {
  DWORD expected = 0;
  GetBackupConfigHealth(expected);
  if (expected != 1 || DwordOf(tune_up_grace_) == 1) return {status::Good, sub_status::Optional};
  return {DwordOf(backup_grace_) == 1 ? status::Warning : status::AtRisk,
          sub_status::NotConfigured};
}

// Settings come first, since TrackStorageState compares the sizes with the stored state. Unlike
// ElementBackupConfigured, this element starts without the other module too. A change that arrives
// before backup_ignored_ and disabled_ are bound makes ComputeData return E_FAIL. The last call
// takes in sizes that were there before any change was reported.
void ElementOnlineStorage::Start() {
  ReadSettings();
  if (const auto other = OpenBackupModule(foreign::OnlineStorage)) {
    storage_.Follow(*other, foreign::OnlineStorage, this, stop_event());
    sets_.Follow(*other, foreign::BackupSets, this, stop_event());
  }
  backup_ignored_ = Bind(id::BU_BackupConfigured, MakeIgnoreHealthName(id::BU_BackupConfigured));
  BackupFeature::Start();
  TrackStorageState();
}

void ElementOnlineStorage::ReadSettings() {
  zvSettingsHelper settings;
  settings.OpenKey(zvSettingsHelper::kNoWait, kStorageSettingsKey,
                   zvSettingsHelper::Missing::kFail);
  settings.GetDword(u"LowStoragePercent", low_storage_percent_);
  settings.GetDword(u"NoStorageLimit", no_storage_limit_);
  settings.GetDword(kStorageStateName, storage_state_);
}

void ElementOnlineStorage::Disconnect() {
  storage_.Drop();
  sets_.Drop();
}

void ElementOnlineStorage::OnElementDataChanged(Cookie cookie) {
  // Only a change of the storage element can move the stored state; one of the sets goes straight
  // to the recomputation.
  if (storage_.IsMeant(cookie)) Guarded([&] { TrackStorageState(); });
  BackupFeature::OnElementDataChanged(cookie);
}

// The lock covers the comparison and the write to the settings, so two changes at once cannot
// store their states in the wrong order.
void ElementOnlineStorage::TrackStorageState() {
  const std::lock_guard lock(state_mutex_);
  const DWORD earlier = storage_state_;
  const std::uint64_t total = SizeAt(storage_.GetData(), foreign::kStorageTotalKey);
  if (IsStopping())
    return;  // The element may have been dropped, which says nothing of the storage.
  // A total of 0 turns kHasStorage into kLostStorage but leaves the other two states alone. An
  // account that never had storage thus stays at 0, and one that lost it stays at 2 until a total
  // above 0 brings it back to 1.
  if (total > 0) {
    storage_state_ = kHasStorage;
  } else if (earlier == kHasStorage) {
    storage_state_ = kLostStorage;
  }
  if (storage_state_ == earlier) return;
  zvSettingsHelper settings;
  settings.OpenKey(zvSettingsHelper::kNoWait, kStorageSettingsKey,
                   zvSettingsHelper::Missing::kCreate);
  settings.SetDword(kStorageStateName, storage_state_);
}

HRESULT ElementOnlineStorage::ComputeData() {
  if (!source_item() || !ignore_item() || !disabled_ || !backup_ignored_) return E_FAIL;
  SetPermissionsIfAllowed(kEverything);
  SetRating(Rate());
  // The result is 1 as soon as any of the three items is not 0: the choice to ignore
  // BU_BackupConfigured, this element's own choice, or backup being switched off.
  data().SetDword(key::IgnoreHealth, backup_ignored_->GetDword() || ignore_item()->GetDword() ||
                                         disabled_->GetDword());
  data().SetDword(key::UiKind, kStorageUiKind);
  data().SetDword(key::FixAction, action::Launch50004);
  data().SetDword(key::Value, source_item()->GetDword());
  return S_OK;
}

BackupFeature::Rating ElementOnlineStorage::Rate() const {
  if (backup_ignored_->GetDword() == 1) return {status::Good};
  if (IsDisabled()) return {status::Good, sub_status::SwitchedOff};
  const PropertyBag storage = storage_.GetData();
  const std::uint64_t total = SizeAt(storage, foreign::kStorageTotalKey);
  const std::uint64_t left = SizeAt(storage, foreign::kStorageLeftKey);
  // Leaving here for a total of 0 also protects the division below.
  if (total == 0 || left == total || !BackupSets(sets_.GetData()).any_online) return {status::Good};
  if (left <= no_storage_limit_) return {status::AtRisk, sub_status::NoStorage};
  // The percentage is rounded down before the comparison. With a limit of 5, 59 left of 1000 units
  // gives 5 and is no warning, while 49 gives 4 and is one; this assumes that both exceed
  // no_storage_limit_, which is tested first.
  if (left * 100 / total < low_storage_percent_) return {status::Warning, sub_status::LowStorage};
  return {status::Good};
}

HRESULT ElementBackupMigration::ComputeData() {
  if (!source_item() || !ignore_item()) return E_FAIL;
  FillUserClassData();
  data().SetDword(key::Status, ComputeStatus());
  data().SetDword(key::IgnoreHealth, IsIgnored());
  data().SetDword(key::Delegate, foreign::BackupMigration);
  data().SetDword(key::Value, source_item()->GetDword());
  return S_OK;
}

DWORD ElementBackupMigration::ComputeStatus() {
  // If disabled_ could not be bound the migration does not count as pending, so the status is
  // Good.
  const bool pending = disabled_ && !IsDisabled() && DwordOf(source_item(), 0) != 0;
  return pending ? status::Warning : status::Good;
}

}  // namespace zv
