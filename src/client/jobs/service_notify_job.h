// The job that has the service compute its date and job elements again.
#pragma once

#include "sdk/zvDataPr/channel.h"
#include "src/client/service_comm_helper.h"
#include "src/common/job_base.h"

namespace zv {

class ServiceNotifyJob final : public JobBase {
 private:
  HRESULT DoWork(const os::Event& /*stop*/) override {
    ServiceCommHelper service;
    const HRESULT connected = service.Connect(channel::kName);
    return Failed(connected) ? connected
                             : service.SendCommandNoData(channel::RefreshElementsRequest);
  }
};

}  // namespace zv
