// Runs the jobs that are due, one after another on its own thread. A job keeps its schedule until
// it has succeeded, so one that fails or is cut short runs again after the next restart. A run that
// was only requested is not repeated.
#include <set>

#include "platform/kq/class_factory.h"
#include "platform/os/thread.h"
#include "platform/os/trace.h"
#include "sdk/suite/service.h"
#include "suite/common/siblings.h"
#include "suite/jobs/job.h"

namespace zv::suite {
namespace {

// One run, as either kind of job class sees it.
class JobRun final : public Object<IJobContext, IJobStatusSink> {
 public:
  explicit JobRun(Ref<Job> job) : job_(std::move(job)) {}

  HRESULT Execute(const os::Event& stop) {
    const auto module = job_->values().Get<Text>(job_value::Module);
    if (!module) return S_OK;
    const auto path = ExpandPathToken(*module);
    const auto clsid =
        ParseBracedGuid<char16_t>(job_->values().Get<Text>(job_value::Class).value_or(u""));
    if (!path || !clsid) return E_INVALIDARG;

    Ref<IJobAction> action;
    Ref<IJobDefinition> definition;
    Result created = GetModuleManager().CreateObject(*path, *clsid, action);
    if (created == rc::kNoInterface) {
      created = GetModuleManager().CreateObject(*path, *clsid, definition);
    }
    if (Failed(created)) return ResultToHResult(created);
    return action ? RunAction(*action, stop) : RunDefinition(definition);
  }

  HRESULT GetJob(Ref<IJob>& out) override {
    out = job_;
    return S_OK;
  }

  void OnStatus(State state, HRESULT result) override {
    if (state != State::kFinished) return;
    result_ = result;
    finished_.Set();
  }

  void OnState(JobRunState state) override {
    result_ = state == JobRunState::kDone ? S_OK : E_FAIL;
  }

 private:
  HRESULT RunAction(IJobAction& action, const os::Event& stop) {
    HRESULT started = action.SetContext(this);
    if (Succeeded(started)) started = action.Start();
    if (Succeeded(started)) os::WaitAny({&finished_, &stop});
    action.Stop();
    return Failed(started) ? started : result_;
  }

  HRESULT RunDefinition(const Ref<IJobDefinition>& definition) {
    const auto run = Query<IJobRun>(definition);
    if (!run) return E_NOINTERFACE;
    PropertyBag ids;
    job_->GetParameters(ids);
    definition->SetElementIds(&ids);
    run->Run(this);
    return result_;
  }

  const Ref<Job> job_;
  HRESULT result_ = E_ABORT;
  os::Event finished_;
};

class Scheduler final : public Object<IService> {
 public:
  void Uninitialize() override { Stop(); }

  HRESULT Start() override {
    return Guarded(E_OUTOFMEMORY, [&] {
      // What paused the jobs by itself did not outlive the last host.
      if (manager_.GetOr(kPaused, 0u) == static_cast<DWORD>(PauseReason::kAutomatic)) {
        manager_.Set(kPaused, 0u);
      }
      for (const auto& job : LoadJobs()) {
        if (job->Flag(job_value::Enabled) && job->Flag(job_value::AtRestart) &&
            job->RunAfter(0ms)) {
          job->Save();
        }
      }
      const auto wake = [this](TextView) { changed_.Set(); };
      if (Failed(manager_.Watch(wake)) || Failed(jobs_.WatchSubkeys(wake))) return E_FAIL;
      const auto run = [this](const os::Event& stop) {
        while (!stop.IsSet()) Guarded([&] { Step(stop); });
      };
      return thread_.Start("kqJobMgr", run) ? S_OK : E_TOO_MANY_THREADS;
    });
  }

  void Stop() override {
    manager_.Unwatch();
    jobs_.Unwatch();
    thread_.RequestExit();
    changed_.Set();
    thread_.Stop();
  }

 private:
  std::vector<Ref<Job>> LoadJobs() const {
    os::KeyContents contents;
    jobs_.Read(contents);
    std::vector<Ref<Job>> jobs;
    for (const Text& name : contents.subkeys) {
      Ref<Job> job;
      const auto id = ParseBracedGuid<char16_t>(name);
      if (id && Succeeded(Job::Load(*id, job))) jobs.push_back(std::move(job));
    }
    return jobs;
  }

  // Runs one job, or waits until one may be due.
  void Step(const os::Event& stop) {
    changed_.Reset();
    const Duration uptime = os::Uptime();
    const TimePoint now = os::Now();
    const bool paused = manager_.GetOr(kPaused, 0u) != 0;
    Duration wake_at = kInfinite;
    for (const auto& job : LoadJobs()) {
      const auto due = job->Flag(job_value::RunRequested) ? now : job->due();
      if (!due || !job->Flag(job_value::Enabled) || (paused && !job->Flag(job_value::Urgent)) ||
          tried_.contains(AttemptOf(*job))) {
        continue;
      }
      if (*due <= now) return Run(job, stop);
      wake_at = std::min(wake_at, uptime + (*due - now));
    }
    if (!stop.IsSet()) changed_.WaitUntil(wake_at);
  }

  using Attempt = std::tuple<Guid, std::optional<TimePoint>, bool>;

  static Attempt AttemptOf(Job& job) {
    Guid id;
    job.GetId(id);
    return {id, job.due(), job.Flag(job_value::RunRequested)};
  }

  void Run(const Ref<Job>& job, const os::Event& stop) {
    const Attempt attempt = AttemptOf(*job);
    const auto& [id, due, requested] = attempt;
    tried_.insert(attempt);
    const HRESULT result = MakeRef<JobRun>(job)->Execute(stop);
    trace::Info("job {} ended with {}", id, trace::Code{result});

    Ref<Job> current;  // It may have been scheduled anew meanwhile.
    if (Failed(Job::Load(id, current))) return;
    WorkingCopy& values = current->values();
    values.Set(job_value::Runs, values.Get<DWORD>(job_value::Runs).value_or(0) + 1);
    values.Set(job_value::LastResult, static_cast<DWORD>(result));
    if (requested) {
      values.Set(job_value::RunRequested, 0u);
    } else if (Succeeded(result) && current->due() == due) {
      current->ClearSchedule();
    }
    if (Succeeded(current->Save()) && (requested || Succeeded(result))) tried_.erase(attempt);
  }

  os::Event changed_;
  State manager_{kJobManagerKey};
  State jobs_{kJobsKey};
  std::set<Attempt> tried_;  // What is not to be run again by this host.
  os::Thread thread_;
};

}  // namespace

Ref<IClassFactory> MakeSchedulerFactory() { return MakeFactory<Scheduler>(); }

}  // namespace zv::suite
