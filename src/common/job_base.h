// A job class that does its work on a thread of its own, and tells the job manager's context when
// that begins and ends. The job manager may call from any thread but the job's.
#pragma once

#include "platform/kq/object.h"
#include "platform/os/thread.h"
#include "sdk/suite/job_manager.h"

namespace zv {

class JobBase : public Object<IJobAction> {
 public:
  void Uninitialize() override { thread_.Stop(); }

  HRESULT SetContext(Ref<IJobContext> context) override;
  HRESULT Stop() override;
  HRESULT Start() override;  // E_UNEXPECTED while the last run is still going.
  HRESULT Cancel() override;

 protected:
  virtual HRESULT DoWork(const os::Event& stop) = 0;

  // Nothing when the context gives no job, or the job has none.
  static OptionalBag ParametersOf(IJobContext& context);

 private:
  void Run(const os::Event& stop);
  void NotifyContext(IJobContext::State state, HRESULT result);

  SharedRef<IJobContext> context_;
  os::Thread thread_;
};

}  // namespace zv
