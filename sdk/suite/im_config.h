// sarvik.dll: instant-messenger protection.
#pragma once

#include "platform/kq/interface.h"

namespace zv {

inline constexpr TextView kImConfigModule = u"sarvik.dll";

class IImConfig : public IObject {
 public:
  static constexpr Guid kIid = "{A662D601-782E-4522-B773-CEBCDEE0B136}"_guid;

  // Switches the protection, and stores the new state for all to see. False when it cannot.
  virtual bool SetEnabled(bool enabled) = 0;

  virtual void DetectClients() = 0;
};

inline constexpr Guid kImConfigClass = IImConfig::kIid;

}  // namespace zv
