// The job that brings a snoozed feature back: it sets one element's value, as a user would.
#pragma once

#include "src/common/job_base.h"

namespace zv {

// How long a job or a snooze waits for an element, whose source may be slow to connect.
inline constexpr Duration kSlowElementWait = 300000ms;

class SetElementValueAction final : public JobBase {
 public:
  HRESULT SetContext(Ref<IJobContext> context) override;

 private:
  HRESULT DoWork(const os::Event& stop) override;

  std::atomic<DWORD> element_ = 0;
  std::atomic<DWORD> value_ = 1;
};

}  // namespace zv
