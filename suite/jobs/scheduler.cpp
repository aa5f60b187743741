// Runs the jobs that are due, one after another on its own thread. A job keeps its schedule until
// it has succeeded, so one that fails or is cut short runs again after the next restart. A run that
// was only requested is not repeated.
//
// A delay counts the time that passes, and a setting of the wall clock does not move it. A job that
// is due at a time of the wall clock runs once the clock shows that time, also when it was set
// forward past it. A job whose trigger names an interval runs at each interval, and never waits
// more than one: a clock set back brings its next run nearer.
#include <map>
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
      // Every schedule is settled before the host says it is ready.
      const TimePoint now = os::Now();
      for (const auto& job : LoadJobs()) {
        if (!job->Flag(job_value::Enabled)) continue;
        if (job->Flag(job_value::AtRestart) && job->RunAfter(0ms)) job->Save();
        KeepWithinInterval(*job, now);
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

  using Attempt = std::tuple<Guid, std::optional<TimePoint>, bool>;

  // Runs one job, or waits until one may be due.
  void Step(const os::Event& stop) {
    changed_.Reset();
    os::Deadline wake{.wall_clock_sets = os::WallClockSets()};
    const Duration uptime = os::Uptime();
    const TimePoint now = os::Now();
    const bool paused = manager_.GetOr(kPaused, 0u) != 0;
    decltype(delays_) delays;
    for (const auto& job : LoadJobs()) {
      if (!job->Flag(job_value::Enabled)) continue;
      KeepWithinInterval(*job, now);
      const auto due = DeadlineOf(*job, uptime, now, delays);
      if (!due || (paused && !job->Flag(job_value::Urgent)) || tried_.contains(AttemptOf(*job))) {
        continue;
      }
      if (due->uptime <= uptime || (due->calendar && *due->calendar <= now)) return Run(job, stop);
      wake.uptime = std::min(wake.uptime, due->uptime);
      if (due->calendar && (!wake.calendar || *due->calendar < *wake.calendar)) {
        wake.calendar = due->calendar;
      }
    }
    delays_ = std::move(delays);
    if (!stop.IsSet()) changed_.WaitUntil(wake);
  }

  // A delay is turned into uptime once, when it is first seen, and kept for as long as its job is
  // due after it. Until then only the wall clock has counted, so it counts for no more than the
  // delay.
  std::optional<os::Deadline> DeadlineOf(const Job& job, Duration uptime, TimePoint now,
                                         std::map<Attempt, Duration>& delays) const {
    if (job.Flag(job_value::RunRequested)) return os::Deadline{.uptime = uptime};
    const auto due = job.due();
    if (!due) return std::nullopt;
    const auto delay = job.delay();
    if (!delay) return os::Deadline{.calendar = *due};
    const Attempt attempt = AttemptOf(job);
    const auto seen = delays_.find(attempt);
    const Duration at =
        seen != delays_.end() ? seen->second : uptime + std::clamp(*due - now, Duration(), *delay);
    delays.emplace(attempt, at);
    return os::Deadline{.uptime = at};
  }

  // A job that repeats is due within an interval. A new one is due one interval from now.
  static void KeepWithinInterval(Job& job, TimePoint now) {
    const auto interval = job.interval();
    if (!interval) return;
    const auto due = job.due();
    if (due && *due <= now + *interval) return;
    job.ScheduleAt(now + *interval);
    job.Save();
  }

  // The first run after `now` at the job's interval from its last due time.
  static TimePoint NextRun(TimePoint due, Duration interval, TimePoint now) {
    const auto missed = now > due ? (now - due) / interval : 0;
    return due + interval * (missed + 1);
  }

  static Attempt AttemptOf(const Job& job) {
    return {job.id(), job.due(), job.Flag(job_value::RunRequested)};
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
    } else if (current->due() == due) {
      if (const auto interval = current->interval(); interval && due) {
        current->ScheduleAt(NextRun(*due, *interval, os::Now()));
      } else if (Succeeded(result)) {
        current->ClearSchedule();
      }
    }
    if (Succeeded(current->Save()) && (requested || Succeeded(result))) tried_.erase(attempt);
  }

  os::Event changed_;
  State manager_{kJobManagerKey};
  State jobs_{kJobsKey};
  std::set<Attempt> tried_;             // What is not to be run again by this host.
  std::map<Attempt, Duration> delays_;  // When the delayed jobs are due, in uptime.
  os::Thread thread_;
};

}  // namespace

Ref<IClassFactory> MakeSchedulerFactory() { return MakeFactory<Scheduler>(); }

}  // namespace zv::suite
