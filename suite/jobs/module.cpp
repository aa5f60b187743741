// kqJobMgr.dll: the manager and its settings.
#include "platform/kq/class_factory.h"
#include "platform/os/text.h"
#include "suite/jobs/job.h"

namespace zv::suite {
namespace {

class Settings final : public Object<IJobManagerSettings> {
 public:
  HRESULT Load() { return values_.Load(); }

  bool GetDword(DWORD key, DWORD& value) override {
    return Guarded(false, [&] {
      const auto stored = values_.GetBag(kPrefix).GetDword(key);
      value = stored.value_or(value);
      return stored.has_value();
    });
  }

  bool SetDword(DWORD key, DWORD value) override {
    return Guarded([&] { values_.Set(Concat(kPrefix, key), value); });
  }

  HRESULT Save() override { return values_.Save(); }

 private:
  static constexpr TextView kPrefix = u"Setting";

  WorkingCopy values_{kJobManagerKey};
};

class JobManager final : public Object<IJobManager> {
 public:
  HRESULT SetCallback(Ref<IJobManagerCallback> callback) override {
    jobs_.Unwatch();
    if (!callback) return S_OK;
    return Guarded(E_OUTOFMEMORY, [&] {
      return jobs_.WatchSubkeys([callback](TextView name) {
        Ref<Job> job;
        const auto id = ParseBracedGuid(name);
        if (id && Succeeded(Job::Load(*id, job))) callback->OnJobChanged(*job);
      });
    });
  }

  HRESULT GetSettings(Ref<IJobManagerSettings>& out) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      const auto settings = MakeRef<Settings>();
      const HRESULT loaded = settings->Load();
      if (Failed(loaded) && loaded != E_NOT_FOUND) return loaded;
      out = settings;
      return S_OK;
    });
  }

  HRESULT GetJob(const Guid& id, Ref<IJob>& out) override {
    Ref<Job> job;
    const HRESULT loaded = Job::Load(id, job);
    out = job;
    return loaded;
  }

  HRESULT PauseJobs(PauseReason reason) override {
    return own_.Set(kPaused, static_cast<DWORD>(reason));
  }
  HRESULT ResumeJobs() override { return own_.Set(kPaused, 0u); }

 private:
  State own_{kJobManagerKey};
  State jobs_{kJobsKey};
};

constexpr ClassEntry kClasses[] = {
    {kJobManagerClass, MakeFactory<JobManager>},
    {kJobSchedulerClass, MakeSchedulerFactory},
};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
