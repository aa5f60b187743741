// The health of the backup feature, which lives in another provider module. That module's changes
// arrive on its own threads.
#pragma once

#include "platform/kq/lock_order.h"
#include "src/elements/element_feature.h"
#include "src/sources/foreign_element.h"

namespace zv {

// What the three elements have in common: all are ignored while the user has switched backup off.
class BackupFeature : public Extends<ElementFeature, ElementDataListener> {
 public:
  using Extends::Extends;

 protected:
  struct Rating {
    DWORD status;
    DWORD sub_status = sub_status::Normal;
  };

  void Start() override;
  void OnElementDataChanged(Cookie cookie) override;

  // The data provider of the module that serves that element; null when there is none.
  Ref<IDataProvider> OpenBackupModule(DWORD foreign_id) const;

  bool IsDisabled() const { return DwordOf(disabled_) == 1; }
  bool IsIgnored() const { return IsDisabled() || DwordOf(ignore_item()) == 1; }
  void SetRating(Rating rating);

  Ref<DataEvent> disabled_;
};

// Whether a backup is set up and recent. It does not start without the backup module.
class ElementBackupConfigured final : public BackupFeature {
 public:
  using BackupFeature::BackupFeature;

 private:
  void Start() override;
  void Disconnect() override { sets_.Drop(); }
  HRESULT ComputeData() override;
  bool AlwaysFiresHealth() const override { return true; }

  Rating RateConfigured(DWORD sets_status) const;
  Rating RateUnconfigured() const;

  Ref<DataEvent> backup_grace_;
  Ref<DataEvent> tune_up_grace_;
  ForeignElement sets_;
};

// How much online storage is left, as long as a set is stored there.
class ElementOnlineStorage final : public BackupFeature {
 public:
  using BackupFeature::BackupFeature;

 private:
  // Stored, so that others can tell an account that has run out from one that never was.
  enum StorageState : DWORD { kNeverHadStorage = 0, kHasStorage = 1, kLostStorage = 2 };

  void Start() override;
  void Disconnect() override;
  HRESULT ComputeData() override;
  void OnElementDataChanged(Cookie cookie) override;

  void ReadSettings();
  void TrackStorageState();
  Rating Rate() const;

  ForeignElement storage_;
  ForeignElement sets_;
  Ref<DataEvent> backup_ignored_;
  DWORD low_storage_percent_ = 5;
  DWORD no_storage_limit_ = 0x100000;

  RankedMutex<LockRank::kFollower> state_mutex_{"the online storage's state"};
  DWORD storage_state_ = kNeverHadStorage;
};

// Whether old backup sets still wait to be migrated.
class ElementBackupMigration final : public BackupFeature {
 public:
  using BackupFeature::BackupFeature;

 private:
  HRESULT ComputeData() override;
  DWORD ComputeStatus() override;
};

}  // namespace zv
