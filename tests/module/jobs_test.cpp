/*
 * Runs the module's job classes in the real scheduler under a clock that the test moves, and
 * checks both what the jobs do and when they run. Schedule writes a job's module and class to the
 * store and sets its parameters and delay through the job manager. The scheduler reports back
 * through LastResult and Runs in the same key. Tests of timing first await the scheduler's wait
 * and then move the clock, or the move could come before the job is noticed.
 */
#include "apps/common/modules.h"
#include "sdk/suite/job_ids.h"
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
    // Drops the result of the run before, which Run would otherwise take for the new one.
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
  DWORD Runs() { return StoredDword(key_, u"Runs").value_or(0); }

  // A job that only counts its runs. The daily job of the defaults would come first.
  void NewCountingJob() {
    store().DeleteKey(key_);
    Store(JobKey(job::ServiceNotify), u"Enabled", 0u);
    Store(key_, u"Enabled", 1u);
  }

  HRESULT Run(const Guid& clsid, const PropertyBag& parameters) {
    clock_.Advance(1s);
    Schedule(clsid, parameters, 0ms);
    EXPECT_TRUE(Eventually([&] { return LastResult().has_value(); }));
    // Without a result in time, kNone stands in for it, so the caller's comparison fails along
    // with the check above.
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
  // The scheduler has to be waiting for the job before it is paused, so that the pause meets a job
  // it knows.
  ASSERT_TRUE(clock_.AwaitWait(1h));
  manager_->PauseJobs(PauseReason::kManual);
  // An hour past the due time the job still has not run, and resuming is enough to make it run.
  clock_.Advance(2h);
  EXPECT_EQ(StoredDword(kHealth, u"GraceTuneup"), 1u);
  manager_->ResumeJobs();
  ASSERT_TRUE(Becomes([&] { return LastResult(); }, 0u));
  EXPECT_EQ(StoredDword(kHealth, u"GraceTuneup"), 0u);
  EXPECT_EQ(StoredDword(kHealth, u"Grace"), 1u);

  // Without a name in its parameters the job ends the plain Grace, which the run for GraceTuneup
  // left alone.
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
  // These fail in turn for want of an element, for want of a value, for a 0 given to HN_Port, and
  // for element 498.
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
  // Element 498 comes first in the list and must not keep the job from reaching EmailIn or spoil
  // its result. An empty list, below, does fail.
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
  // Equal contents would not be enough: both calls must hand out the same storage.
  EXPECT_EQ(first.entries().data(), second.entries().data()) << "not the same bag";
}

// A delay counts the time that passes; a job at a time of the wall clock runs once the clock shows
// that time. The clock is set a minute into the wait.
TEST_F(JobsTest, ADelayIgnoresTheWallClockAndATimeFollowsIt) {
  struct Case {
    bool delayed;
    Duration in;
    Duration set_by;
    Duration then;
    bool runs;
  };
  // One minute has passed before the clock is set. A delay of 15 minutes therefore needs 14 more,
  // wherever the clock is put. A job due in 12 hours runs at once when the clock jumps ahead by
  // 13, but after a jump back of 24 hours it is not due when another 11:59 have passed.
  const Case cases[] = {
      {true, 15min, -24h, 14min - 1s, false},
      {true, 15min, -24h, 14min, true},
      {true, 15min, 24h, 0s, false},
      {true, 15min, 24h, 14min, true},
      {true, 15min, 0s, 14min, true},
      {false, 12h, 24h, 0s, true},
      {false, 12h, 13h, 0s, true},
      {false, 12h, -24h, 12h - 1min, false},
      {false, 12h, 0s, 12h - 1min, true},
  };
  for (const auto& [delayed, in, set_by, then, runs] : cases) {
    SCOPED_TRACE(testing::Message() << in.count() << " " << set_by.count() << " " << then.count());
    NewCountingJob();
    const TimePoint due = os::Now() + in;
    if (delayed) {
      Ref<IJob> job;
      Ref<IJobSchedule> schedule;
      ASSERT_EQ(manager_->GetJob(kJob, job), S_OK);
      ASSERT_TRUE(job->GetSchedule(schedule) && schedule->RunAfter(in));
      ASSERT_EQ(job->Save(), S_OK);
      ASSERT_TRUE(clock_.AwaitWait(in));
    } else {
      // A time of the wall clock is written straight into the job's key, without a schedule
      // object.
      Store(key_, u"Due", TimeToBytes(ToSystemTime(due)));
      ASSERT_TRUE(clock_.AwaitWait(due));
    }
    clock_.Advance(1min);
    if (set_by != 0s) clock_.SetNow(os::Now() + set_by);
    clock_.Advance(then);
    if (runs) {
      EXPECT_TRUE(Becomes([&] { return Runs(); }, 1u));
    } else {
      // The scheduler must be waiting again before the count of 0 means anything. A delay waits
      // for what is left of it, in the first case 15min - 1min - (14min - 1s) = 1s; a time still
      // waits for the same moment.
      ASSERT_TRUE(delayed ? clock_.AwaitWait(in - 1min - then) : clock_.AwaitWait(due));
      EXPECT_EQ(Runs(), 0u);
    }
  }
}

// Each run is due one interval after the last one was; after the clock was set back, one interval
// from then.
TEST_F(JobsTest, ARepeatingJobRunsAtItsIntervals) {
  // kPass lets time go by, while kSet changes what the wall clock shows.
  enum class Move { kPass, kSet };
  using std::chrono::days;
  NewCountingJob();
  Store(key_, u"Trigger0", 1u);
  Store(key_, u"Trigger2", 1u);
  const TimePoint start = os::Now();
  ASSERT_TRUE(clock_.AwaitWait(start + days(1)));
  // The last column is the next due time, counted from the start. The jump from day 2 to day 5
  // passes several due times but gives one run, and the next is due on day 6. Setting the clock
  // back to day -5 runs nothing and moves the due time to day -4.
  const std::tuple<Move, days, DWORD, days> steps[] = {
      {Move::kPass, days(1), 1, days(2)},  {Move::kPass, days(1), 2, days(3)},
      {Move::kSet, days(3), 3, days(6)},   {Move::kSet, -days(10), 3, -days(4)},
      {Move::kPass, days(1), 4, -days(3)},
  };
  for (const auto& [move, by, runs, next] : steps) {
    SCOPED_TRACE(testing::Message() << by.count() << " days");
    if (move == Move::kPass) {
      clock_.Advance(by);
    } else {
      clock_.SetNow(os::Now() + by);
    }
    EXPECT_TRUE(Becomes([&] { return Runs(); }, runs));
    EXPECT_TRUE(clock_.AwaitWait(start + next));
  }
}

TEST_F(JobsTest, TheNotifyJobLetsTheDefinitionsAge) {
  // The element is read while the definitions are fresh, so it already has its data when the ten
  // days pass; the status is expected to change once the job has run.
  ASSERT_TRUE(Shows(id::DefsDate, key::Status, status::Good));
  clock_.Advance(std::chrono::days(10));
  EXPECT_EQ(Run(kServiceNotifyJobClass, {}), S_OK);
  EXPECT_TRUE(Shows(id::DefsDate, key::Status, status::AtRisk));
}

}  // namespace
}  // namespace zv::test
