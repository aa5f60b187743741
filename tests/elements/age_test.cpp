/*
 * Tests the elements that rate virus definitions and scans by their age. Dates go into the store,
 * a manual clock or a date relative to now sets the age, and the status is read from the element
 * and often from Overall too. Further tests cover grace, ignored scans, impossible dates and the
 * watcher that ends the grace period.
 */
#include <ctime>

#include "sdk/suite/job_ids.h"
#include "sdk/zvDataPr/action_ids.h"
#include "tests/elements/dated_test.h"

namespace zv::test {
namespace {

using std::chrono::days;

constexpr TextView kHealth = u"Dynamic\\Zovalis\\Settings\\Health";
constexpr TextView kQuickScan = u"Dynamic\\Zovalis\\Settings\\QuickScan";
constexpr TextView kFullScan = u"Dynamic\\Zovalis\\Settings\\FSS";
constexpr Guid kScanId = "{11111111-2222-3333-4444-555555555555}"_guid;

class AgeTest : public DatedTest {
 protected:
  void StoreScan(TextView scan, const SystemTime& time) {
    Store(scan, u"DateTime", TimeToBytes(time));
  }
};

class ZoneTest : public AgeTest, public testing::WithParamInterface<const char*> {};

// The days span a change to summer time in the first two zones.
TEST_P(ZoneTest, DefinitionsAndScansAgeInWholeDays) {
  // tzset makes the C library take up the new TZ, so it has to come before the first conversion of
  // a local date.
  setenv("TZ", GetParam(), 1);
  tzset();
  const SystemTime date{2026, 3, 4, 26, 8};
  const TimePoint then = *ToTimePoint(date);
  os::ManualClock clock;
  clock.SetNow(then);
  Store(u"Suite\\Definitions", u"Date", TimeToBytes(date));
  StoreScan(kQuickScan, date);
  StoreScan(kFullScan, date);
  ASSERT_TRUE(Shows(id::DefsDate, date));

  // Ages below 6 days are good, from 6 days a warning and from 8 days at risk, with each limit
  // tried one second short and exactly. A date two days in the future counts as good.
  const std::pair<Duration, DWORD> cases[] = {
      {-days(2), 1}, {days(6) - 1s, 1}, {days(6), 2}, {days(8) - 1s, 2}, {days(8), 3}};
  for (const auto& [age, expected] : cases) {
    clock.SetNow(then + age);
    for (const DWORD element :
         {id::DefsDate, id::DefsLastEffective, id::QuickScanDate, id::FSSDate, id::ScanHealth}) {
      // The refresh makes the element judge its age against the clock just set, so the snapshot
      // can be compared at once.
      service().GetElement(element)->Refresh();
      EXPECT_EQ(Snapshot(element, 0).GetDword(key::Status), expected) << element;
    }
    EXPECT_EQ(Snapshot(id::Overall, 0).GetDword(key::Status), expected);
  }
  // The clock is a local and ends before the fixture does, so the service that uses it stops here.
  StopService();
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneTest,
                         testing::Values("CET-1CEST,M3.5.0,M10.5.0/3", "WST8WDT,M3.5.0,M11.1.0",
                                         "EAST-14", "WEST12", "UTC0"));

// While the service runs idle, the time goes on or the wall clock is set, and each status follows
// with one push of its own.
TEST_F(AgeTest, AnAgeThatCrossesALimitChangesTheStatusByItself) {
  struct Case {
    DWORD element;
    days age;  // When the service starts.
    Move move;
    Duration by;
    DWORD expected;
  };
  // The age at the end decides: 5 days plus 1 passes the 6 day limit and warns, 7 plus 1 reaches 8
  // and is at risk, while 30 minus 29 leaves 1 day and is good again.
  const Case cases[] = {
      {id::DefsDate, days(5), Move::kPass, days(1), status::Warning},
      {id::QuickScanDate, days(7), Move::kPass, days(1), status::AtRisk},
      {id::FSSDate, days(0), Move::kJump, days(8), status::AtRisk},
      {id::DefsDate, days(5), Move::kJump, days(2), status::Warning},
      {id::DefsDate, days(30), Move::kJump, -days(29), status::Good},
      {id::FSSDate, days(7), Move::kJump, -days(2), status::Good},
      {id::QuickScanDate, days(9), Move::kJump, -days(2), status::Warning},
  };
  const SystemTime date{2026, 12, 5, 25, 8};
  os::ManualClock clock;
  for (const auto& [element, age, move, by, expected] : cases) {
    SCOPED_TRACE(testing::Message() << element << " after " << by.count() << " ms");
    clock.SetNow(*ToTimePoint(date) + age);
    Store(u"Suite\\Definitions", u"Date", TimeToBytes(date));
    StoreScan(kQuickScan, date);
    StoreScan(kFullScan, date);
    ASSERT_TRUE(Shows(element, date));
    // The starting status must differ from the expected one, or reaching it would prove nothing.
    ASSERT_NE(DwordAt(element, key::Status), expected);

    EXPECT_EQ(PushesOfMove(clock, element, move, by, expected), 1);
    // The next case needs a service that starts at its own age.
    StopService();
  }
}

TEST_F(AgeTest, OlderDefinitionsShowAtOnceUnlessInGrace) {
  EXPECT_EQ(DwordAt(id::Overall, key::Status), status::Good);
  Store(u"Suite\\Definitions", u"Date", TimeToBytes(Ago(days(20))));
  // At 20 days Overall names DefsLastEffective alone as the cause, not DefsDate.
  EXPECT_TRUE(Shows(id::Overall, key::ChildrenStatus, ObjectList{id::DefsLastEffective}));
  EXPECT_EQ(Apply(id::DefsLastEffective, {{key::Operation, op::IgnoreHealth}, {key::Value, 1u}}),
            E_NOTIMPL);
  // The definitions are still 20 days old; grace alone makes both elements good.
  Store(kHealth, u"Grace", 1u);
  EXPECT_TRUE(Shows(id::Overall, key::Status, status::Good));
  EXPECT_TRUE(Shows(id::DefsDate, key::Status, status::Good));
}

TEST_F(AgeTest, AScanThatNeverRanOrHasAnImpossibleDateIsAtRisk) {
  // The dates lie in 1969 and in 2100, and the last one is all zero, which stands for a scan that
  // never ran.
  for (const SystemTime& date :
       {SystemTime{1969, 12, 3, 31}, SystemTime{2100, 1, 5, 1}, SystemTime{}}) {
    StoreScan(kQuickScan, date);
    EXPECT_TRUE(Shows(id::QuickScanDate, key::Status, status::AtRisk)) << date.year;
    // An impossible date is still shown as the value; only the zero date leaves the value out.
    EXPECT_EQ(Data(id::QuickScanDate).Contains(key::Value), date.year != 0);
    // A scan dated now brings the status back to good, so the next round's risk can come only from
    // its own date.
    StoreScan(kQuickScan, Ago(0s));
    EXPECT_TRUE(Shows(id::QuickScanDate, key::Status, status::Good));
  }
  EXPECT_EQ(DwordAt(id::QuickScanDate, key::Action), action::CommandQuickScan);
  EXPECT_EQ(Apply(id::QuickScanDate, {{key::Operation, op::Set}, {key::Value, 1u}}), E_NOTIMPL);
}

TEST_F(AgeTest, ScanHealthTakesTheBetterScanAndShowsTheLaterOne) {
  const SystemTime full = Ago(days(7));
  StoreScan(kFullScan, full);
  Store(kFullScan, u"ScanId", GuidToString(kScanId));
  Unstore(kQuickScan, u"DateTime");
  // The full scan is 7 days old and warns, the missing quick scan is at risk. The better of the
  // two wins, so the status is a warning.
  EXPECT_TRUE(Shows(id::ScanHealth, full));
  EXPECT_TRUE(Shows(id::ScanHealth, key::ItemGuid, kScanId));
  EXPECT_TRUE(Shows(id::ScanHealth, key::Status, status::Warning));
  EXPECT_TRUE(Shows(id::ScanHealth, key::MayFix, 1u));

  // Once the full scan is ignored, only the missing quick scan counts; with both ignored nothing
  // is left to complain about.
  EXPECT_EQ(Act(id::FSSDate, op::IgnoreHealth, {{key::Value, 1u}}), S_OK);
  EXPECT_TRUE(Shows(id::ScanHealth, key::Status, status::AtRisk));
  EXPECT_EQ(Act(id::QuickScanDate, op::IgnoreHealth, {{key::Value, 1u}}), S_OK);
  EXPECT_TRUE(Shows(id::ScanHealth, key::Status, status::Good));

  const SystemTime quick = Ago(days(1));
  StoreScan(kQuickScan, quick);
  // The quick scan is 1 day old against 7, so its date is shown although its health is ignored.
  EXPECT_TRUE(Shows(id::ScanHealth, quick));
}

TEST_F(AgeTest, TheGracePeriodEndsAfterTheFirstDownloadAndAScan) {
  Store(kHealth, u"Grace", 1u);
  EXPECT_EQ(DwordAt(id::ScanGraceWatcher), 1u);
  Store(JobKey(job::QuickScan), u"Trigger9", 1u);
  ASSERT_TRUE(Produces(id::QuickScanJobSource, u"QuickScanJob", 1));
  // The scan alone does not end the grace; the definitions job has to run too.
  EXPECT_EQ(StoredDword(kHealth, u"Grace"), 1u);
  Store(JobKey(job::OneTimeDefinitions), u"Trigger9", 1u);
  EXPECT_TRUE(Shows(id::ScanGraceWatcher, 0u));

  // Also when both ran while the service did not.
  StopService();
  Store(kHealth, u"Grace", 1u);
  // No trigger is written after the restart, so asking for the element must be enough to clear the
  // grace.
  Element(id::ScanGraceWatcher);
  EXPECT_EQ(StoredDword(kHealth, u"Grace"), 0u);
}

}  // namespace
}  // namespace zv::test
