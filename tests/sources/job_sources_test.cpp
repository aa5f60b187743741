/*
 * Checks how scheduled jobs and the job manager's own settings are shown and written as elements.
 * Some tests change the stored job keys and watch the elements follow, or write an element and
 * read the key back. Others substitute a manager that refuses changes, and count its saves to see
 * what a source does after a refusal. The substitute has to be in place before the first request
 * to an element.
 */
#include "platform/os/text.h"
#include "sdk/suite/job_ids.h"
#include "sdk/suite/job_manager.h"
#include "src/sources/agg_job.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

// Has every job and all settings, and refuses to change any but, when told to, a job's switch. Its
// jobs have no schedule. It counts the saves.
class StubbornManager final : public Object<IJobManager, IJob, IJobManagerSettings> {
 public:
  // Without the switch, reading and writing the enabled state both fail. With it, both succeed.
  explicit StubbornManager(bool takes_switch = false) : takes_switch_(takes_switch) {}

  HRESULT SetCallback(Ref<IJobManagerCallback>) override { return S_OK; }
  // One object is manager, settings and job at once, so its counters see the calls made to any of
  // the three.
  HRESULT GetSettings(Ref<IJobManagerSettings>& out) override { return out = this, S_OK; }
  HRESULT GetJob(const Guid&, Ref<IJob>& out) override { return out = this, S_OK; }
  HRESULT PauseJobs(PauseReason) override { return E_FAIL; }
  HRESULT ResumeJobs() override { return E_FAIL; }
  bool GetId(Guid&) override { return false; }
  bool IsEnabled(bool& out) override { return out = enabled, takes_switch_; }
  bool SetEnabled(bool on) override {
    if (takes_switch_) enabled = on;
    return takes_switch_;
  }
  bool GetSchedule(Ref<IJobSchedule>&) override { return false; }
  bool GetParameters(PropertyBag&) override { return false; }
  bool SetParameters(const PropertyBag&) override { return false; }
  // Saving succeeds, so a failure seen by a test comes from the change and not from the save.
  HRESULT Save() override { return ++saves, S_OK; }
  HRESULT Run() override { return E_FAIL; }
  bool GetDword(DWORD, DWORD&) override { return false; }
  bool SetDword(DWORD, DWORD) override { return false; }

  // Both members are atomic, as the test reads them while the service may call from another
  // thread.
  std::atomic<bool> enabled = false;
  std::atomic<int> saves = 0;

 private:
  const bool takes_switch_;
};

using JobSourcesTest = ServiceTest;

// Scan_Idle follows Trigger2 and IdleFSSJob follows Trigger9, both in the key of one job. A write
// of the first leaves the second at 0 until its own flag is stored.
TEST_F(JobSourcesTest, TwoSourcesShowOneJobEachByItsFlag) {
  const Text job = JobKey(job::IdleScan);
  EXPECT_EQ(DwordAt(id::Scan_Idle), 7u);
  EXPECT_EQ(Set(id::Scan_Idle, 2u), S_OK);
  EXPECT_EQ(StoredDword(job, u"Trigger2"), 2u);
  EXPECT_TRUE(Shows(id::Scan_Idle, 2u));

  EXPECT_TRUE(Produces(id::IdleFSSJobSource, u"IdleFSSJob", 0));
  Store(job, u"Trigger9", 5u);
  EXPECT_TRUE(Produces(id::IdleFSSJobSource, u"IdleFSSJob", 1));

  // With Trigger0 at 2 the element has no value. Writing 0 gives it one again, so a write does not
  // depend on a value being shown before.
  Store(job, u"Trigger0", 2u);
  EXPECT_TRUE(Shows(id::Scan_Idle, kNone));
  EXPECT_EQ(Set(id::Scan_Idle, 0u), S_OK);
  EXPECT_TRUE(Shows(id::Scan_Idle, 0u));
  EXPECT_EQ(Act(id::Scan_Idle, op::Delete), E_NOTIMPL);
  EXPECT_EQ(Act(id::Scan_Idle, op::Set), kNotHandled) << "no value is not 0";
}

TEST_F(JobSourcesTest, AMaskChangesOnlyItsOptionBits) {
  // 0x13 is 0x10 and 0x03 together. Writing 0 under the mask 0x10 clears that one bit, and the 3
  // that is left is still shown as the threshold.
  Store(JobKey(job::Streaming), u"Option3", 0x13u);
  // The request is made on the object itself, because the mask is an argument of ApplyJobRequest.
  // The cast is unchecked and relies on this element being an AggJob.
  auto& source = static_cast<AggJob&>(*service().GetElement(id::StreamingJobSource));
  EXPECT_EQ(source.ApplyJobRequest({{key::Operation, op::Set}, {key::Value, 0u}}, 0x10), S_OK);
  EXPECT_TRUE(Produces(id::StreamingJobSource, u"StreamingJobThreshold", 3));
  EXPECT_TRUE(Produces(id::StreamingJobSource, u"StreamingJob", 1));
}

TEST_F(JobSourcesTest, AMissingJobIsReportedAfter600TriesAndTakenUpWhenItComes) {
  // The key has to go before the first read, which then makes 600 waits of 500 ms, or five minutes
  // on the manual clock. Storing a value later creates the key again, and the source takes up the
  // job without a restart.
  store().DeleteKey(JobKey(job::Wupx));
  os::ManualClock clock;
  clock.SkipWaits(500ms);
  EXPECT_EQ(DwordAt(id::WUPXEnabled), kNone);
  EXPECT_EQ(clock.skipped_waits(), 600);
  EXPECT_THAT(ErrorEvents(), testing::ElementsAre(LoggedEvent{"-", 0, E_NOT_FOUND}));
  Store(JobKey(job::Wupx), u"Enabled", 1u);
  EXPECT_TRUE(Shows(id::WUPXEnabled, 1u));
}

TEST_F(JobSourcesTest, TheManagersSettingsHaveDefaultsAndAreWritten) {
  // With the stored value removed, the 1200 can only be a default.
  Unstore(u"Suite\\JobManager", u"Setting0");
  EXPECT_EQ(DwordAt(id::JobMgr_StartupDelay), 1200u);
  EXPECT_EQ(Set(id::JobMgr_ResumeDelay, 30u), S_OK);
  EXPECT_EQ(StoredDword(u"Suite\\JobManager", u"Setting15"), 30u);
  EXPECT_TRUE(Shows(id::JobMgr_ResumeDelay, 30u));
}

TEST_F(JobSourcesTest, ARefusedChangeIsAFailureThatIsSavedAllTheSame) {
  const auto manager = MakeRef<StubbornManager>();
  Substitute(kJobManagerModule, kJobManagerClass, HandOut(manager));
  // The stub's SetEnabled returns false, which makes the write fail, yet Save is called once.
  EXPECT_EQ(Set(id::WUPXEnabled, 0u), E_FAIL);
  EXPECT_EQ(manager->saves, 1);
  EXPECT_EQ(Set(id::JobMgr_Timeout, 1u), E_FAIL);
  // The stub has no setting to give, so the value shown is the default of 600 and not the refused
  // 1.
  EXPECT_EQ(Snapshot(id::JobMgr_Timeout, user_class::FullRights).GetDword(key::Value), 600u);
}

// Its interval is a detail of the idle scan, which a job without a schedule goes without.
TEST_F(JobSourcesTest, AJobWithoutAScheduleIsSwitchedAllTheSame) {
  const auto manager = MakeRef<StubbornManager>(/*takes_switch=*/true);
  Substitute(kJobManagerModule, kJobManagerClass, HandOut(manager));
  EXPECT_EQ(Set(id::Scan_Idle, 2u), S_OK);
  // The switch started as false, so it was this write that turned it on. The missing schedule
  // neither fails the write nor prevents the save.
  EXPECT_TRUE(manager->enabled);
  EXPECT_EQ(manager->saves, 1);
}

}  // namespace
}  // namespace zv::test
