// kqJobMgr.dll: the suite's scheduled jobs, and the interfaces through which its scheduler runs the
// job classes of other modules. A job, its schedule and the settings are working copies that belong
// to one thread: a change counts once it is saved. The manager may be shared.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"

namespace zv {

inline constexpr TextView kJobManagerModule = u"kqJobMgr.dll";
inline constexpr Guid kJobSchedulerClass =
    "{7A3E90C4-2D61-4B8F-A5C7-E4091F6D38B5}"_guid;  // IService

// The keys of a schedule's two bags, and of the manager's settings.
namespace job_key {

inline constexpr DWORD OptionBits = 3;

inline constexpr DWORD TriggerKind = 0;
inline constexpr DWORD TriggerInterval = 2;  // Counts only when the kind is kIntervalTrigger.
inline constexpr DWORD TriggerPeriod = 8;
inline constexpr DWORD TriggerIdle = 9;
inline constexpr DWORD kIntervalTrigger = 1;

inline constexpr DWORD StartupDelay = 0;
inline constexpr DWORD Timeout = 8;
inline constexpr DWORD ResumeDelay = 15;

}  // namespace job_key

class IJobSchedule : public IObject {
 public:
  // A setter changes the keys that it is given, and leaves the others.
  virtual bool GetOptions(PropertyBag& out) = 0;
  virtual bool SetOptions(const PropertyBag& options) = 0;
  virtual bool GetTrigger(PropertyBag& out) = 0;
  virtual bool SetTrigger(const PropertyBag& trigger) = 0;

  // Each makes the job run once, in place of what the other asked for.
  virtual bool RunAfter(Duration delay) = 0;
  virtual bool RunAtRestart() = 0;
};

class IJob : public IObject {
 public:
  virtual bool GetId(Guid& out) = 0;
  virtual bool IsEnabled(bool& out) = 0;
  virtual bool SetEnabled(bool enabled) = 0;
  virtual bool GetSchedule(Ref<IJobSchedule>& out) = 0;

  // Numbers and texts. False when the job has none.
  virtual bool GetParameters(PropertyBag& out) = 0;
  virtual bool SetParameters(const PropertyBag& parameters) = 0;

  virtual HRESULT Save() = 0;

  // Asks the scheduler to run the job when it can, and does not wait for that.
  virtual HRESULT Run() = 0;
};

class IJobManagerSettings : public IObject {
 public:
  virtual bool GetDword(DWORD key, DWORD& value) = 0;
  virtual bool SetDword(DWORD key, DWORD value) = 0;
  virtual HRESULT Save() = 0;
};

class IJobManagerCallback : public IObject {
 public:
  static constexpr Guid kIid = "{EB9FCBE0-DD4A-49B1-81A9-A0C13E34667E}"_guid;

  // After any job was saved, on a thread of the manager's.
  virtual void OnJobChanged(IJob& job) = 0;
};

enum class PauseReason : DWORD { kAutomatic = 2, kManual = 3 };

class IJobManager : public IObject {
 public:
  static constexpr Guid kIid = "{94BA88EB-B1EC-4031-A960-79F67771AB68}"_guid;

  // The manager holds the callback. Null removes it, and waits for a running call.
  virtual HRESULT SetCallback(Ref<IJobManagerCallback> callback) = 0;
  virtual HRESULT GetSettings(Ref<IJobManagerSettings>& out) = 0;
  virtual HRESULT GetJob(const Guid& id, Ref<IJob>& out) = 0;  // E_NOT_FOUND for an unknown job.

  // Holds background jobs back until they are resumed.
  virtual HRESULT PauseJobs(PauseReason reason) = 0;
  virtual HRESULT ResumeJobs() = 0;
};

inline constexpr Guid kJobManagerClass = IJobManager::kIid;

// A job class that works on a thread of its own.

class IJobContext : public IObject {
 public:
  enum class State : DWORD { kStarted = 1, kFinished = 4 };

  virtual HRESULT GetJob(Ref<IJob>& out) = 0;
  virtual void OnStatus(State state, HRESULT result) = 0;
};

class IJobAction : public IObject {
 public:
  static constexpr Guid kIid = "{3337777B-3DC7-4654-8510-9B7F8E6D2686}"_guid;

  virtual HRESULT SetContext(Ref<IJobContext> context) = 0;
  virtual HRESULT Stop() = 0;  // Waits for the work, and lets go of the context.
  virtual HRESULT Start() = 0;
  virtual HRESULT Cancel() = 0;  // Only asks the work to end.
};

// A job class that works on the scheduler's thread.

enum class JobRunState : DWORD { kNotStarted = 0, kRunning = 2, kDone = 9, kFailed = 14 };

class IJobStatusSink : public IObject {
 public:
  virtual void OnState(JobRunState state) = 0;
};

class IJobDefinition : public IObject {
 public:
  static constexpr Guid kIid = "{88F815BA-928E-4074-ADA0-ADBC4B8B5A78}"_guid;

  // Adds the ids under the keys 0, 1, 2 and so on.
  virtual HRESULT SetElementIds(const PropertyBag* list) = 0;
  virtual HRESULT GetParameters(PropertyBag& out) = 0;
};

class IJobRun : public IObject {
 public:
  static constexpr Guid kIid = "{9299D9AD-BA4D-4FC7-8D88-11EF7FA30F52}"_guid;

  virtual void Run(Ref<IJobStatusSink> sink) = 0;
};

class IJobStatus : public IObject {
 public:
  static constexpr Guid kIid = "{50973EDB-4690-4657-833D-AAE06A1B55BA}"_guid;

  // One text object. Any thread may ask.
  virtual HRESULT GetStateText(ObjectList& out) = 0;
};

}  // namespace zv
