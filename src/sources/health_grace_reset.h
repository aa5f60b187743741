// The job that ends a grace period, by setting its stored value to 0.
#pragma once

#include "src/common/job_base.h"

namespace zv {

class HealthGraceReset final : public JobBase {
 public:
  HRESULT SetContext(Ref<IJobContext> context) override;

 private:
  HRESULT DoWork(const os::Event& stop) override;
  Text ValueName();

  std::mutex mutex_;
  Text value_name_;
};

}  // namespace zv
