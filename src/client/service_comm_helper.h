// A short conversation with a named channel of the suite. It belongs to one thread, and disconnects
// when it goes.
#pragma once

#include "sdk/suite/ipc.h"

namespace zv {

class ServiceCommHelper {
 public:
  ~ServiceCommHelper() { Disconnect(); }

  // By name, or by the language resource string that holds the name.
  HRESULT Connect(TextView name);
  HRESULT Connect(DWORD name_string);
  void Disconnect();

  // Both give E_FAIL when not connected. A failure leaves `reply` as it was.
  HRESULT SendCommand(const OptionalBag& request, const Guid& command, OptionalBag& reply);

  // The result is the one in the reply, when there is one there.
  HRESULT SendCommandNoData(const Guid& command);

 private:
  Ref<IClientChannel> channel_;
};

}  // namespace zv
