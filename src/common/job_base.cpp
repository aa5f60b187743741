/*
 * Runs a job's DoWork on a thread of its own, between a kStarted and a kFinished status to the
 * context. Start hands Run to the thread; Cancel only requests an exit, while Stop stops the
 * thread and then drops the context.
 */
#include "src/common/job_base.h"

#include "platform/kq/error_report.h"
#include "platform/os/trace.h"

namespace zv {

HRESULT JobBase::SetContext(Ref<IJobContext> context) {
  const HRESULT result = context ? S_OK : E_INVALIDARG;
  // A null context is stored as well: it replaces the earlier one, although the call answers
  // E_INVALIDARG.
  context_.Store(std::move(context));
  return result;
}

HRESULT JobBase::Start() {
  if (thread_.IsRunning()) return E_UNEXPECTED;
  return Guarded(E_OUTOFMEMORY, [&] {
    const bool started =
        thread_.Start("zvDataPr_Job", [this](const os::Event& stop) { Run(stop); });
    return started ? S_OK : E_TOO_MANY_THREADS;
  });
}

HRESULT JobBase::Stop() {
  thread_.Stop();
  // Taken only after the thread is stopped, so that the run's kFinished can still find it.
  context_.Take();
  return S_OK;
}

HRESULT JobBase::Cancel() {
  thread_.RequestExit();
  return S_OK;
}

OptionalBag JobBase::ParametersOf(IJobContext& context) {
  Ref<IJob> job;
  PropertyBag parameters;
  if (Failed(context.GetJob(job)) || !job || !job->GetParameters(parameters)) return std::nullopt;
  return parameters;
}

void JobBase::Run(const os::Event& stop) {
  NotifyContext(IJobContext::State::kStarted, S_OK);
  const HRESULT result = Guarded(E_OUTOFMEMORY, [&] { return DoWork(stop); });
  if (Failed(result)) trace::Error("a job failed: {}", trace::Code{result});
  // Other success codes, such as S_FALSE, reach the context as S_OK.
  NotifyContext(IJobContext::State::kFinished, Failed(result) ? result : S_OK);
}

void JobBase::NotifyContext(IJobContext::State state, HRESULT result) {
  if (const auto context = context_.Load()) context->OnStatus(state, result);
}

}  // namespace zv
