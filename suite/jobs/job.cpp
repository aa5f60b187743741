#include "suite/jobs/job.h"

#include <limits>

#include "platform/kq/error_report.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace zv::suite {
namespace {

constexpr TextView kOption = u"Option";
constexpr TextView kTrigger = u"Trigger";
constexpr TextView kParameter = u"Parameter";

}  // namespace

HRESULT WorkingCopy::Save() {
  const HRESULT saved = state_.SetAll(changed_);
  if (Succeeded(saved)) changed_.clear();
  return saved;
}

void WorkingCopy::Set(TextView name, const os::KeyValue& value) {
  changed_.emplace_back(name, value);
  std::erase_if(loaded_.values, [&](const auto& old) { return EqualsIgnoreCase(old.first, name); });
  loaded_.values.emplace_back(name, value);
}

PropertyBag WorkingCopy::GetBag(TextView prefix) const {
  PropertyBag bag;
  for (const auto& [name, value] : loaded_.values) {
    if (!EqualsIgnoreCase(TextView(name).substr(0, prefix.size()), prefix)) continue;
    if (const auto key = ParseNumber<DWORD>(name.substr(prefix.size()))) {
      bag.Set(*key, std::visit([](const auto& held) { return Value(held); }, value));
    }
  }
  return bag;
}

bool WorkingCopy::SetBag(TextView prefix, const PropertyBag& bag) {
  return Guarded(false, [&] {
    for (const auto& [key, value] : bag.entries()) {
      if (const auto number = value.Get<DWORD>()) {
        Set(Concat(prefix, key), *number);
      } else if (const auto text = value.AsText()) {
        Set(Concat(prefix, key), *text);
      } else {
        return false;
      }
    }
    return true;
  });
}

HRESULT Job::Load(const Guid& id, Ref<Job>& out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    auto job = MakeRef<Job>(id);
    const HRESULT loaded = job->values_.Load();
    if (Succeeded(loaded)) out = std::move(job);
    return loaded;
  });
}

Job::Job(const Guid& id) : id_(id), values_(AppendPath(kJobsKey, GuidToString(id))) {}

std::optional<TimePoint> Job::due() const {
  const auto time = TimeFromBytes(values_.Get<Bytes>(job_value::Due).value_or(Bytes()));
  return time ? ToTimePoint(*time) : std::nullopt;
}

std::optional<Duration> Job::delay() const {
  const DWORD delay = values_.Get<DWORD>(job_value::Delay).value_or(0);
  return delay != 0 ? std::optional(Duration(delay)) : std::nullopt;
}

std::optional<Duration> Job::interval() const {
  const PropertyBag trigger = values_.GetBag(kTrigger);
  const DWORD days = trigger.GetDword(job_key::TriggerInterval).value_or(0);
  if (trigger.GetDword(job_key::TriggerKind) != job_key::kIntervalTrigger || days == 0) {
    return std::nullopt;
  }
  return std::chrono::days(days);
}

void Job::ClearSchedule() {
  values_.Set(job_value::Due, TimeToBytes({}));
  values_.Set(job_value::Delay, 0u);
  values_.Set(job_value::AtRestart, 0u);
}

void Job::ScheduleAt(TimePoint due) {
  ClearSchedule();
  values_.Set(job_value::Due, TimeToBytes(ToSystemTime(due)));
}

bool Job::GetId(Guid& out) {
  out = id_;
  return true;
}

bool Job::IsEnabled(bool& out) {
  out = Flag(job_value::Enabled);
  return true;
}

bool Job::SetEnabled(bool enabled) {
  return Guarded([&] { values_.Set(job_value::Enabled, DWORD{enabled}); });
}

bool Job::GetSchedule(Ref<IJobSchedule>& out) {
  out = this;
  return true;
}

bool Job::GetBag(TextView prefix, PropertyBag& out) const {
  return Guarded([&] { out = values_.GetBag(prefix); });
}

bool Job::GetParameters(PropertyBag& out) { return GetBag(kParameter, out) && !out.empty(); }
bool Job::GetOptions(PropertyBag& out) { return GetBag(kOption, out); }
bool Job::GetTrigger(PropertyBag& out) { return GetBag(kTrigger, out); }

bool Job::SetParameters(const PropertyBag& parameters) {
  return values_.SetBag(kParameter, parameters);
}
bool Job::SetOptions(const PropertyBag& options) { return values_.SetBag(kOption, options); }
bool Job::SetTrigger(const PropertyBag& trigger) { return values_.SetBag(kTrigger, trigger); }

// The time that passes counts, whatever the wall clock does meanwhile. Due says when that is, for
// those who read the job and for a scheduler that has not yet seen it. A delay of more than 49
// days, which a DWORD of milliseconds cannot hold, counts by the wall clock.
bool Job::RunAfter(Duration delay) {
  return Guarded([&] {
    ScheduleAt(os::Now() + delay);
    const auto milliseconds = delay.count();
    if (milliseconds > 0 && milliseconds <= std::numeric_limits<DWORD>::max()) {
      values_.Set(job_value::Delay, static_cast<DWORD>(milliseconds));
    }
  });
}

bool Job::RunAtRestart() {
  return Guarded([&] {
    ClearSchedule();
    values_.Set(job_value::AtRestart, 1u);
  });
}

HRESULT Job::Save() { return values_.Save(); }

HRESULT Job::Run() {
  return Guarded(E_OUTOFMEMORY, [&] {
    return State(AppendPath(kJobsKey, GuidToString(id_))).Set(job_value::RunRequested, 1u);
  });
}

}  // namespace zv::suite
