// The job that fixes a list of elements, one after another, on the thread that runs it.
#pragma once

#include "platform/kq/lock_order.h"
#include "platform/kq/object.h"
#include "sdk/suite/job_manager.h"

namespace zv {

class RefreshJob final : public Object<IJobDefinition, IJobRun, IJobStatus> {
 public:
  HRESULT SetElementIds(const PropertyBag* list) override;
  HRESULT GetParameters(PropertyBag& out) override;

  // It ends as done when the elements could be read, whatever their actions answered.
  void Run(Ref<IJobStatusSink> sink) override;

  HRESULT GetStateText(ObjectList& out) override;

 private:
  bool FixElements() const;

  std::atomic<JobRunState> state_ = JobRunState::kNotStarted;
  std::vector<DWORD> ids_;

  // Made on the first request, and the same for every one after it.
  LeafMutex parameters_mutex_{"a job's parameters"};
  OptionalBag parameters_;
};

}  // namespace zv
