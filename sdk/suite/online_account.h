// The user's online account: a component that the service host registers.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"

namespace zv {

inline constexpr Guid kOnlineAccountComponent = "{E51C7A67-EF12-4A05-878F-947C65A0C4E2}"_guid;

class IOnlineAccount : public IObject {
 public:
  static constexpr Guid kIid = "{D82FCDD7-1D4D-44A5-A4D1-FE7FA85A62A3}"_guid;

  // Nothing while the user has no account.
  virtual std::optional<StringObject> GetAccount() = 0;
};

// The IService that keeps the component registered.
inline constexpr TextView kOnlineAccountModule = u"zvAccnt.dll";
inline constexpr Guid kOnlineAccountServiceClass = "{58B6D1F4-3A7C-4C09-91E5-D42A8F60B7E3}"_guid;

}  // namespace zv
