#include "apps/common/modules.h"
#include "sdk/zvDataPr/job_classes.h"
#include "src/client/jobs/refresh_job.h"
#include "src/common/siblings.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

constexpr Guid kJob = "{00000000-0000-0000-0000-0000000000B1}"_guid;
constexpr TextView kHealth = u"Dynamic\\Zovalis\\Settings\\Health";

// The module's job classes, as the real scheduler runs them.
class JobsTest : public ServiceTest {
 protected:
  void SetUp() override {
    service();
    host_.StartScheduler();
    ASSERT_EQ(CreateJobManagerObject(manager_), rc::kOk);
  }

  void Schedule(const Guid& clsid, const PropertyBag& parameters, Duration delay) {
    store().DeleteKey(key_);
    Store(key_, u"Module", Text(u"%INSTALLDIR%\\zvDataPr.dll"));
    Store(key_, u"Class", GuidToString(clsid));
    Ref<IJob> job;
    Ref<IJobSchedule> schedule;
    ASSERT_EQ(manager_->GetJob(kJob, job), S_OK);
    ASSERT_TRUE(job->GetSchedule(schedule) && schedule->RunAfter(delay) &&
                job->SetParameters(parameters) && job->SetEnabled(true));
    ASSERT_EQ(job->Save(), S_OK);
  }

  std::optional<DWORD> LastResult() { return StoredDword(key_, u"LastResult"); }

  HRESULT Run(const Guid& clsid, const PropertyBag& parameters) {
    clock_.Advance(1s);
    Schedule(clsid, parameters, 0ms);
    EXPECT_TRUE(Eventually([&] { return LastResult().has_value(); }));
    return MakeResult(LastResult().value_or(kNone));
  }

  os::ManualClock clock_;
  const Text key_ = Concat(u"Suite\\Jobs\\", GuidToString(kJob));
  Ref<IJobManager> manager_;
};

TEST_F(JobsTest, AGracePeriodEndsWhenItsJobIsDueAndJobsAreNotPaused) {
  Store(kHealth, u"Grace", 1u);
  Store(kHealth, u"GraceTuneup", 1u);
  Schedule(kHealthGraceResetClass, {{0, Text(u"GraceTuneup")}}, 1h);
  ASSERT_TRUE(clock_.AwaitWait(1h));
  manager_->PauseJobs(PauseReason::kManual);
  clock_.Advance(2h);
  EXPECT_EQ(StoredDword(kHealth, u"GraceTuneup"), 1u);
  manager_->ResumeJobs();
  ASSERT_TRUE(Becomes([&] { return LastResult(); }, 0u));
  EXPECT_EQ(StoredDword(kHealth, u"GraceTuneup"), 0u);
  EXPECT_EQ(StoredDword(kHealth, u"Grace"), 1u);

  EXPECT_EQ(Run(kHealthGraceResetClass, {}), S_OK);
  EXPECT_EQ(StoredDword(kHealth, u"Grace"), 0u);
}

TEST_F(JobsTest, SettingAValueSucceedsOnlyWhenTheElementTookIt) {
  EXPECT_EQ(Run(kSetElementValueActionClass, {{0, id::InstallState}, {1, 9u}}), S_OK);
  EXPECT_EQ(DwordAt(id::InstallState), 9u);
  // Nobody takes a write of the pending restart, which is done where it already shows the value.
  ASSERT_EQ(DwordAt(id::APRebootRequired), 0u);
  EXPECT_EQ(Run(kSetElementValueActionClass, {{0, id::APRebootRequired}, {1, 0u}}), S_OK);
  EXPECT_EQ(Run(kSetElementValueActionClass, {{0, id::APRebootRequired}, {1, 1u}}), E_FAIL);
  for (const PropertyBag& parameters :
       {PropertyBag(), PropertyBag{{0, id::InstallState}}, PropertyBag{{0, id::HN_Port}, {1, 0u}},
        PropertyBag{{0, 498u}, {1, 1u}}}) {
    EXPECT_EQ(Run(kSetElementValueActionClass, parameters), E_FAIL)
        << testing::PrintToString(parameters);
  }
}

TEST_F(JobsTest, TheRefreshJobFixesWhatItCanRead) {
  Set(id::EmailIn, 0u);
  ASSERT_TRUE(Shows(id::EmailIn, 0u));
  EXPECT_EQ(Run(kRefreshJobClass, {{0, 498u}, {1, id::EmailIn}}), S_OK);
  EXPECT_TRUE(Shows(id::EmailIn, 1u));
  EXPECT_EQ(Run(kRefreshJobClass, {}), E_FAIL);
}

TEST(RefreshJobTest, HandsOutOneBagOfParameters) {
  const auto job = MakeRef<RefreshJob>();
  PropertyBag first;
  PropertyBag second;
  ASSERT_EQ(job->GetParameters(first), S_OK);
  ASSERT_EQ(job->GetParameters(second), S_OK);
  EXPECT_EQ(first, (PropertyBag{{1, 8u}}));
  EXPECT_EQ(first.entries().data(), second.entries().data()) << "not the same bag";
}

TEST_F(JobsTest, TheNotifyJobLetsTheDefinitionsAge) {
  ASSERT_TRUE(Shows(id::DefsDate, key::Status, status::Good));
  clock_.Advance(std::chrono::days(10));
  EXPECT_EQ(Run(kServiceNotifyJobClass, {}), S_OK);
  EXPECT_TRUE(Shows(id::DefsDate, key::Status, status::AtRisk));
}

}  // namespace
}  // namespace zv::test
