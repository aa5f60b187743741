#include "src/widgets/account_record.h"

#include "sdk/zvDataPr/widgets.h"
#include "src/common/bag_text.h"
#include "src/common/iso_time.h"

namespace zv {
namespace {

bool IsEmptyObject(const Value& value) { return value == PropertyBag() || value == ObjectList(); }

}  // namespace

// In the order in which they are written.
const AccountRecord::StoredField<std::optional<StringObject>> AccountRecord::kTexts[] = {
    {u"AccountName", account_key::Name, &AccountRecord::account_name_},
    {u"Cookie", account_key::Cookie, &AccountRecord::cookie_}};
const AccountRecord::StoredField<SystemTime> AccountRecord::kTimes[] = {
    {u"LastConnection", account_key::LastConnection, &AccountRecord::last_connection_},
    {u"Data_LastTimestamp", account_key::DataTimestamp, &AccountRecord::data_last_timestamp_},
    {u"Auth_Lock_Until", account_key::LockedUntil, &AccountRecord::auth_lock_until_}};
const AccountRecord::StoredField<DWORD> AccountRecord::kNumbers[] = {
    {u"Data_TTL", account_key::DataTtl, &AccountRecord::data_ttl_},
    {u"Auth_Failed_Attempts", account_key::FailedAttempts, &AccountRecord::auth_failed_attempts_}};

PropertyBag AccountRecord::ToBag(Form form) const {
  PropertyBag bag{{account_key::Connected, connected_}};
  const auto set_time = [&](DWORD key, const SystemTime& time) {
    if (time.year != 0 || time.month != 0) bag.Set(key, time);
  };
  if (account_name_) bag.Set(account_key::Name, *account_name_);
  set_time(account_key::LockedUntil, auth_lock_until_);
  if (form == Form::kPublic) return bag;

  if (password_) bag.Set(account_key::Password, *password_);
  if (cookie_) bag.Set(account_key::Cookie, *cookie_);
  bag.Set(account_key::FailedAttempts, auth_failed_attempts_);
  set_time(account_key::DataTimestamp, data_last_timestamp_);
  bag.Set(account_key::DataTtl, static_cast<std::int32_t>(data_ttl_));
  set_time(account_key::LastConnection, last_connection_);
  if (extra_ && !IsEmptyObject(*extra_)) bag.Set(account_key::Extra, *extra_);
  return bag;
}

void AccountRecord::FromBag(const PropertyBag& bag) {
  for (const auto& field : kTexts) {
    if (auto text = GetStringObjectItem(bag, field.key)) this->*field.member = std::move(text);
  }
  for (const auto& field : kTimes) {
    if (const auto time = bag.Get<SystemTime>(field.key)) this->*field.member = *time;
  }
  for (const auto& field : kNumbers) {
    if (const auto number = bag.GetDword(field.key)) this->*field.member = *number;
  }
  connected_ = bag.Get<bool>(account_key::Connected).value_or(connected_);
  if (const Value* password = bag.Find(account_key::Password)) password_ = *password;
  if (const Value* extra = bag.Find(account_key::Extra)) extra_ = *extra;
}

void AccountRecord::Reset() {
  connected_ = false;
  password_.reset();
}

HRESULT AccountRecord::Load(zvSettingsHelper& key) {
  // A store that fails halfway must not pass for an empty one.
  HRESULT result = S_OK;
  const auto found = [&](HRESULT read) {
    const Result why = key.last_result();
    if (Failed(why) && why != rc::kNotFound && why != rc::kTypeMismatch) result = E_FAIL;
    return Succeeded(read);
  };
  for (const auto& field : kTexts) {
    StringObject text;
    if (found(key.GetStringObject(field.name, text))) this->*field.member = std::move(text);
  }
  for (const auto& field : kTimes) {
    Text text;
    if (found(key.GetString(field.name, text))) ParseIsoTime(text, this->*field.member);
  }
  for (const auto& field : kNumbers) found(key.GetDword(field.name, this->*field.member));
  return result;
}

HRESULT AccountRecord::Save(zvSettingsHelper& key) const {
  HRESULT result = S_OK;
  for (const auto& field : kTexts) {
    const auto& text = this->*field.member;
    if (text && Succeeded(result)) result = key.SetStringObject(field.name, *text);
  }
  for (const auto& field : kTimes) {
    if (Succeeded(result)) result = key.SetString(field.name, FormatIsoTime(this->*field.member));
  }
  for (const auto& field : kNumbers) {
    if (Succeeded(result)) result = key.SetDword(field.name, this->*field.member);
  }
  return result;
}

}  // namespace zv
