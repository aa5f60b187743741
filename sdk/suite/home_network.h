// dormex.dll: the home network.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"

namespace zv {

inline constexpr TextView kHomeNetworkModule = u"dormex.dll";

class IHomeNetwork : public IObject {
 public:
  static constexpr Guid kIid = "{B7AD133F-DC74-4E9F-A386-F03F43085D65}"_guid;

  // In the settings.
  static constexpr DWORD kPortKey = 0;
  static constexpr DWORD kDefaultPort = 31077;

  virtual HRESULT GetSettings(PropertyBag& out) = 0;
  virtual HRESULT SetSettings(const PropertyBag& settings) = 0;
  virtual HRESULT FollowFirewallReset() = 0;
};

inline constexpr Guid kHomeNetworkClass = IHomeNetwork::kIid;

}  // namespace zv
