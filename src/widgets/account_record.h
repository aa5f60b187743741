// What is kept of one account widget for the current user. Its owner guards it.
#pragma once

#include "platform/kq/property_bag.h"
#include "src/common/zv_settings_helper.h"

namespace zv {

class AccountRecord {
 public:
  enum class Form { kPublic, kFull };

  PropertyBag ToBag(Form form) const;

  // Takes the values that the bag has; the others stay.
  void FromBag(const PropertyBag& bag);

  // Disconnects and drops the password.
  void Reset();

  // From and to the open key. A value that is missing or of another type stays as it is. The
  // password, the connected flag and the extra object are never stored.
  HRESULT Load(zvSettingsHelper& key);
  HRESULT Save(zvSettingsHelper& key) const;

 private:
  bool connected_ = false;
  std::optional<StringObject> account_name_;
  std::optional<StringObject> cookie_;
  std::optional<Value> password_;
  std::optional<Value> extra_;
  SystemTime auth_lock_until_;
  SystemTime last_connection_;
  SystemTime data_last_timestamp_;
  DWORD data_ttl_ = 0;
  DWORD auth_failed_attempts_ = 0;

  template <class T>
  struct StoredField {
    TextView name;
    DWORD key;
    T AccountRecord::*member;
  };
  static const StoredField<std::optional<StringObject>> kTexts[2];
  static const StoredField<SystemTime> kTimes[3];
  static const StoredField<DWORD> kNumbers[2];
};

}  // namespace zv
