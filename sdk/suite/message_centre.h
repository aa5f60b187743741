// fenmor.dll: the message centre, which keeps the suite's history in views.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"

namespace zv {

inline constexpr TextView kMessageCentreModule = u"fenmor.dll";
inline constexpr Guid kMessageCentreClass = "{D8A2C07B-1233-4DE3-AA06-78166EF9D4D5}"_guid;

class IMessageList : public IObject {
 public:
  virtual DWORD GetCount() = 0;
};

class IMessageCentre : public IObject {
 public:
  static constexpr Guid kIid = "{3FA7CCE0-7015-4165-8107-2F79E0755DB6}"_guid;

  // The keys of a query: two GUIDs and a bool.
  static constexpr DWORD kProviderKey = 0;
  static constexpr DWORD kViewKey = 1;
  static constexpr DWORD kCountOnlyKey = 3;

  // Before the first query.
  virtual HRESULT Prepare() = 0;
  virtual HRESULT RunQuery(const PropertyBag& query, Ref<IMessageList>& out) = 0;
};

}  // namespace zv
