// A service of the suite that the service host runs beside its plug-in.
#pragma once

#include "platform/kq/interface.h"

namespace zv {

class IService : public IObject {
 public:
  static constexpr Guid kIid = "{0C7D5E36-41B8-4F6A-A3D2-95E17B60C8F1}"_guid;

  // Both run on the host's thread. It serves when Start returns, and is idle when Stop returns.
  virtual HRESULT Start() = 0;
  virtual void Stop() = 0;
};

}  // namespace zv
