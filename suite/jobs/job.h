// A job as it is stored: the values of Suite\Jobs\<its GUID>.
#pragma once

#include "platform/kq/object.h"
#include "sdk/suite/job_manager.h"
#include "suite/common/state.h"

namespace zv::suite {

inline constexpr TextView kJobsKey = u"Jobs";
inline constexpr TextView kJobManagerKey = u"JobManager";
inline constexpr TextView kPaused = u"Paused";  // Of the manager: a PauseReason, or 0.

namespace job_value {

inline constexpr TextView Enabled = u"Enabled";
inline constexpr TextView Module = u"Module";  // With Class, what runs. Without, a run only counts.
inline constexpr TextView Class = u"Class";
inline constexpr TextView Urgent = u"Urgent";  // It runs also while jobs are paused.
inline constexpr TextView Due = u"Due";        // UTC
inline constexpr TextView Delay = u"Delay";  // Milliseconds: Due came from a delay, not the clock.
inline constexpr TextView AtRestart = u"AtRestart";
inline constexpr TextView RunRequested = u"RunRequested";
inline constexpr TextView Runs = u"Runs";
inline constexpr TextView LastResult = u"LastResult";

}  // namespace job_value

// A copy of one key's values. Saving writes only what was changed in it.
class WorkingCopy {
 public:
  explicit WorkingCopy(TextView key) : state_(key) {}

  HRESULT Load() { return state_.Read(loaded_); }
  HRESULT Save();

  template <class T>
  std::optional<T> Get(TextView name) const {
    const T* value = std::get_if<T>(loaded_.Find(name));
    return value ? std::optional(*value) : std::nullopt;
  }
  void Set(TextView name, const os::KeyValue& value);

  // A bag is kept as the values whose names are the prefix and a key.
  PropertyBag GetBag(TextView prefix) const;
  bool SetBag(TextView prefix, const PropertyBag& bag);

 private:
  State state_;
  os::KeyContents loaded_;
  State::Values changed_;
};

class Job final : public Object<IJob, IJobSchedule> {
 public:
  static HRESULT Load(const Guid& id, Ref<Job>& out);

  explicit Job(const Guid& id);

  const Guid& id() const { return id_; }
  WorkingCopy& values() { return values_; }
  bool Flag(TextView name) const { return values_.Get<DWORD>(name).value_or(0) != 0; }
  std::optional<TimePoint> due() const;
  std::optional<Duration> delay() const;

  // How often it runs, when its trigger names an interval of days.
  std::optional<Duration> interval() const;

  void ClearSchedule();
  void ScheduleAt(TimePoint due);

  bool GetId(Guid& out) override;
  bool IsEnabled(bool& out) override;
  bool SetEnabled(bool enabled) override;
  bool GetSchedule(Ref<IJobSchedule>& out) override;
  bool GetParameters(PropertyBag& out) override;
  bool SetParameters(const PropertyBag& parameters) override;
  HRESULT Save() override;
  HRESULT Run() override;

  bool GetOptions(PropertyBag& out) override;
  bool SetOptions(const PropertyBag& options) override;
  bool GetTrigger(PropertyBag& out) override;
  bool SetTrigger(const PropertyBag& trigger) override;
  bool RunAfter(Duration delay) override;
  bool RunAtRestart() override;

 private:
  bool GetBag(TextView prefix, PropertyBag& out) const;

  const Guid id_;
  WorkingCopy values_;
};

Ref<IClassFactory> MakeSchedulerFactory();

}  // namespace zv::suite
