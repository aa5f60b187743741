// sarvik.dll: instant-messenger protection.
#pragma once

#include "platform/kq/interface.h"

namespace zv {

inline constexpr TextView kImConfigModule = u"sarvik.dll";

class IImConfig : public IObject {
 public:
  static constexpr Guid kIid = "{A662D601-782E-4522-B773-CEBCDEE0B136}"_guid;

  virtual void DetectClients() = 0;
};

inline constexpr Guid kImConfigClass = IImConfig::kIid;

}  // namespace zv
