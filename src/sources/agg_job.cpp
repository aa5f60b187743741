#include "src/sources/agg_job.h"

#include "platform/kq/error_event.h"
#include "platform/os/text.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

// One of the two bags of a job's schedule.
struct ScheduleBag {
  OptionalBag Read(IJob& job) const {
    Ref<IJobSchedule> schedule;
    PropertyBag bag;
    if (!job.GetSchedule(schedule) || !(*schedule.*get)(bag)) return std::nullopt;
    return bag;
  }

  bool Write(IJob& job, DWORD key, DWORD value) const {
    Ref<IJobSchedule> schedule;
    return job.GetSchedule(schedule) && (*schedule.*set)({{key, value}});
  }

  bool (IJobSchedule::*get)(PropertyBag&);
  bool (IJobSchedule::*set)(const PropertyBag&);
};

constexpr ScheduleBag kOptions{&IJobSchedule::GetOptions, &IJobSchedule::SetOptions};
constexpr ScheduleBag kTrigger{&IJobSchedule::GetTrigger, &IJobSchedule::SetTrigger};

DWORD OptionBitsOf(IJob& job) {
  return kOptions.Read(job).value_or(PropertyBag()).GetDword(job_key::OptionBits).value_or(0);
}

}  // namespace

bool ChangeJobOptions(IJob& job, DWORD mask, bool set) {
  const DWORD bits = OptionBitsOf(job);
  return kOptions.Write(job, job_key::OptionBits, set ? bits | mask : bits & ~mask);
}

Text AggJob::ThresholdName(TextView name) { return Concat(name, u"Threshold"); }

void AggJob::Start() {
  value_ = Produce(descriptor().name);
  threshold_ = Produce(ThresholdName(descriptor().name));
  Ref<IJobManager> manager;
  if (const Result created = CreateJobManagerObject(manager); manager) {
    manager_.Store(manager);
    manager->SetCallback(this);
  } else {
    ReportFailure(HResultBitsOf(created));
  }
  ReadJob(/*fire=*/false);
  Source::Start();
}

void AggJob::Disconnect() {
  if (const auto manager = manager_.Take()) manager->SetCallback(nullptr);
}

void AggJob::OnJobChanged(IJob& job) {
  Guid changed;
  if (job.GetId(changed) && changed == descriptor().job) Guarded([&] { ReadJob(/*fire=*/true); });
}

void AggJob::ReadJob(bool fire) {
  const auto manager = manager_.Load();
  if (!manager) return;
  HRESULT found = E_FAIL;
  const bool read = ConnectWithRetries([&] {
    Ref<IJob> job;
    Update(fire, [&](Changes& changes) {
      found = manager->GetJob(descriptor().job, job);
      if (!job) return;
      changes.SetDword(threshold_, OptionBitsOf(*job));
      changes.SetDword(value_, ValueOf(*job));
    });
    return job ? Attempt::kConnected : Attempt::kRetry;
  });
  if (read || IsStopping()) return;
  RaiseErrorEvent({.result = found, .fields = {{u"JobGUID", GuidToString(descriptor().job)}}});
  Update(fire, [&](Changes& changes) { changes.SetDword(value_, kNone); });
}

DWORD AggJob::ValueOf(IJob& job) const {
  const OptionalBag trigger = kTrigger.Read(job);
  if (descriptor().key9_flag || descriptor().key8_flag) {
    if (!trigger) return kNone;
    const DWORD key = descriptor().key9_flag ? job_key::TriggerIdle : job_key::TriggerPeriod;
    return trigger->Get<bool>(key).value_or(false);
  }
  bool enabled = false;
  if (!job.IsEnabled(enabled)) return kNone;
  if (!enabled || !descriptor().enabled_value_flag) return enabled;
  if (!trigger || trigger->GetDword(job_key::TriggerKind) != job_key::kIntervalTrigger) {
    return kNone;
  }
  return trigger->GetDword(job_key::TriggerInterval).value_or(kNone);
}

HRESULT AggJob::ApplyJobRequest(const PropertyBag& bag, DWORD mask) {
  const Request request{bag};
  const auto manager = manager_.Load();
  if (!manager || !request.operation) return kNotHandled;
  if (request.operation != op::Set && request.operation != op::Fix) return E_NOTIMPL;
  if (request.LacksValue()) return kNotHandled;

  Ref<IJob> job;
  if (const HRESULT found = manager->GetJob(descriptor().job, job); !job) {
    return Failed(found) ? found : E_POINTER;
  }
  const bool changed = mask == 0 ? Switch(*job, request.NewValue())
                                 : ChangeJobOptions(*job, mask, request.WantsOn());
  if (!changed) trace::Error("job {} refused a change", descriptor().job);
  // Whatever the job took is saved, as after every write.
  const HRESULT saved = job->Save();
  return changed ? saved : E_FAIL;
}

// The interval goes with the switch, but a job that cannot keep one is switched all the same.
bool AggJob::Switch(IJob& job, DWORD value) const {
  const bool switched = job.SetEnabled(value != 0);
  if (value != 0 && descriptor().enabled_value_flag &&
      !kTrigger.Write(job, job_key::TriggerInterval, value)) {
    trace::Warning("job {} keeps its interval: its schedule cannot be written", descriptor().job);
  }
  return switched;
}

}  // namespace zv
