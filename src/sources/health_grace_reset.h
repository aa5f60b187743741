// The job that ends a grace period, by setting its stored value to 0.
#pragma once

#include "platform/kq/lock_order.h"
#include "src/common/job_base.h"

namespace zv {

class HealthGraceReset final : public JobBase {
 public:
  HRESULT SetContext(Ref<IJobContext> context) override;

 private:
  HRESULT DoWork(const os::Event& stop) override;
  Text ValueName();

  LeafMutex mutex_{"the health grace reset's value name"};
  Text value_name_;
};

}  // namespace zv
