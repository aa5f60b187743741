/*
 * Tests how backups, online storage and tune-up tasks are rated, as a pair of status and
 * sub-status. BackupSets is tested directly on property bags; the rest stores values, lets the
 * running service pick them up and waits for the rating. Grace values, switches and an absent
 * backup module change the outcome, and a manual clock checks that a rating turns by itself when
 * its limit is reached.
 */
#include "platform/kq/paths.h"
#include "platform/os/text.h"
#include "sdk/suite/foreign_elements.h"
#include "sdk/suite/job_ids.h"
#include "sdk/zvDataPr/action_ids.h"
#include "src/common/backup_tuning.h"
#include "src/elements/backup_sets.h"
#include "tests/elements/dated_test.h"

namespace zv::test {
namespace {

using std::chrono::days;

constexpr TextView kHealth = u"Dynamic\\Zovalis\\Settings\\Health";
constexpr TextView kSets = u"Suite\\Backup\\Sets";
constexpr TextView kStorage = u"Suite\\Backup\\Storage";

class RatedTest : public DatedTest {
 protected:
  testing::AssertionResult Rates(DWORD id, DWORD status, DWORD sub_status) {
    // Both numbers are read as one pair on each try, so a match needs them to be right together.
    const auto rating = [&] {
      return std::pair(DwordAt(id, key::Status), DwordAt(id, key::SubStatus));
    };
    return Becomes(rating, decltype(rating())(status, sub_status)) << " in element " << id;
  }
};

TEST(BackupSetsTest, ASetIsAsOldAsItsOldestComponent) {
  // These dates straddle the limit: 15 days is still good, 16 days is at risk.
  const SystemTime recent = Ago(days(15)), old = Ago(days(16)), now = Ago(0s);
  const auto set = [](const SystemTime& time, const OptionalBag& components) {
    PropertyBag bag{{foreign::kSetTimeKey, time}};
    // Without components the key is left out altogether, which is rated differently from an empty
    // bag.
    if (components) bag.Set(foreign::kSetComponentTimesKey, *components);
    return bag;
  };
  // Component times outweigh the time of the set: an old set with recent components is good, a new
  // set with one 16 day old or undated component is at risk. An empty bag falls back on the set's
  // own time, and a missing one is at risk.
  const std::pair<PropertyBag, DWORD> cases[] = {
      {set(old, PropertyBag{{0, now}, {7, recent}}), status::Good},
      {set(now, PropertyBag{{0, now}, {7, old}}), status::AtRisk},
      {set(now, PropertyBag{{0, now}, {7, SystemTime{}}}), status::AtRisk},
      {set(recent, PropertyBag()), status::Good},
      {set(old, PropertyBag()), status::AtRisk},
      {set(now, std::nullopt), status::AtRisk},
  };
  for (const auto& [first, expected] : cases) {
    // The second set is always good and dated now, so one bad set is enough to spoil the status
    // while `latest` still comes from the newer one.
    const PropertyBag both{{0, first}, {1, set(now, PropertyBag())}};
    const BackupSets sets(PropertyBag{{foreign::kSetsKey, both}});
    EXPECT_EQ(sets.status, expected) << testing::PrintToString(first);
    EXPECT_EQ(sets.latest, now);
  }
  EXPECT_EQ(BackupSets(PropertyBag()).status, status::AtRisk);
}

using BackupTest = RatedTest;

TEST_F(BackupTest, AnOverdueBackupIsSoftenedByGraceAndSilencedByTheSwitch) {
  EXPECT_TRUE(Rates(id::BackupGroup, 1, 0));
  Store(kSets, u"2004.0.2010.0", TimeToBytes(Ago(days(16))));
  EXPECT_TRUE(Rates(id::BackupGroup, 3, 0));
  // Backup grace softens 3 to 2 and sets sub-status 3; with the tune-up grace added the status
  // drops to 1 and the sub-status stays.
  Store(kHealth, u"GraceBackup", 1u);
  EXPECT_TRUE(Rates(id::BackupGroup, 2, 3));
  Store(kHealth, u"GraceTuneup", 1u);
  EXPECT_TRUE(Rates(id::BackupGroup, 1, 3));

  // The migration value brings the warning back although both grace values are still set.
  Store(u"Suite\\Backup\\Migration", u"1000", 1u);
  EXPECT_TRUE(Shows(id::BackupGroup, key::Status, status::Warning));
  // The switch outranks all of the above: the two elements and their group turn good with
  // sub-status 14 and report themselves as ignored.
  Store(u"Suite\\Backup\\Disabled", u"1000", 1u);
  for (const DWORD element : {id::BU_BackupConfigured, id::BU_OnlineStorage, id::BackupGroup}) {
    EXPECT_TRUE(Rates(element, 1, 14));
    EXPECT_TRUE(Shows(element, key::IgnoreHealth, 1u));
  }
}

TEST_F(BackupTest, TheElementsStartWithoutTheBackupModule) {
  // Every attempt to create the provider class fails while `missing` lives, so it must outlast the
  // calls below.
  const ClassSubstitute missing(u"zvFeatures.dll", kDataProviderClass,
                                [](const Guid&, void**) { return rc::kPathNotFound; });
  for (const DWORD element : {id::BU_OnlineStorage, id::BackupGroup}) {
    PropertyBag data;
    EXPECT_EQ(service().GetElement(element)->GetData(data, user_class::FullRights), S_OK)
        << element;
  }
}

TEST_F(BackupTest, TheTuningFileDecidesWhetherNoBackupIsARisk) {
  // An arbitrary start value, which shows further down that the call leaves its argument alone
  // when the file gives no answer.
  DWORD value = 7;
  EXPECT_EQ(GetBackupConfigHealth(value), E_FAIL);

  // Switching the backup off is a risk by default, softened to a warning by the grace value below.
  EXPECT_EQ(Set(id::BackupGroup, 0u), S_OK);
  EXPECT_TRUE(Rates(id::BU_BackupConfigured, 3, 1));
  EXPECT_EQ(DwordAt(id::BU_BackupConfigured, key::FixAction), action::Launch50002);
  Store(kHealth, u"GraceBackup", 1u);
  EXPECT_TRUE(Rates(id::BU_BackupConfigured, 2, 1));

  const Text file =
      AppendPath(*ExpandPathToken(foreign::kBackupTuningFolder), foreign::kBackupTuningFile);
  // Any earlier file goes first, so that the new one holds no values.
  os::RemoveFile(file);
  ASSERT_EQ(os::KeyTree::Create(file, os::Sharing::kPrivate, {}), S_OK);
  // With an empty file the call gives S_FALSE instead of E_FAIL, and the element then rates the
  // missing backup as good with sub-status 4.
  EXPECT_EQ(GetBackupConfigHealth(value), S_FALSE);
  EXPECT_EQ(value, 7u);
  // The element is told to read again, since what changed is a file and not a stored value.
  service().GetElement(id::BU_BackupConfigured)->Refresh();
  EXPECT_TRUE(Rates(id::BU_BackupConfigured, 1, 4));
}

// It is also the first element that the service is asked for.
TEST_F(BackupTest, OnlineStorageRunsLowAndOut) {
  constexpr std::uint64_t kLimit = 0x100000;
  // Rows one and three both have 4 percent left; with 2 * kLimit free that is only low, with 40 it
  // is out. A full 1000 of 1000 is good although it lies below kLimit, and a total of 0 is good
  // but stores state 2. The last row has 1/32 left, about 3 percent, and needs more than 32 bits.
  const struct {
    std::uint64_t total, left;
    DWORD status, sub_status, stored_state;
  } cases[] = {
      {50 * kLimit, 2 * kLimit, 2, 6, 1},
      {1000, 1000, 1, 0, 1},
      {1000, 40, 3, 7, 1},
      {0, 0, 1, 0, 2},
      {1ull << 40, 1ull << 35, 2, 6, 1},
  };
  for (const auto& row : cases) {
    Store(kStorage, u"2000", Concat(row.total));
    Store(kStorage, u"2001", Concat(row.left));
    EXPECT_TRUE(Rates(id::BU_OnlineStorage, row.status, row.sub_status)) << row.total;
    EXPECT_TRUE(Becomes(
        [&] { return StoredDword(u"Dynamic\\Zovalis\\Settings\\OnlineStorage", u"BKONState"); },
        row.stored_state));
  }
  // The store still holds the last row's low figures, so this value alone makes the rating good.
  Store(kSets, u"2004.0.2011", 1u);
  EXPECT_TRUE(Rates(id::BU_OnlineStorage, 1, 0));

  // Ignoring the group reaches its member as well.
  EXPECT_EQ(Act(id::BackupGroup, op::IgnoreHealth, {{key::Value, 1u}}), S_OK);
  EXPECT_TRUE(Shows(id::BU_OnlineStorage, key::IgnoreHealth, 1u));
}

TEST_F(BackupTest, WithoutItsModuleTheBackupElementIsNotServed) {
  Withhold(u"zvFeatures.dll", kDataProviderClass);
  // The element that needs the module is absent, while the group still answers.
  EXPECT_FALSE(Element(id::BU_BackupConfigured));
  EXPECT_EQ(DwordAt(id::BackupGroup, key::SubStatus), 0u);
}

class TuneUpTest : public RatedTest {
 protected:
  static constexpr std::pair<TextView, Guid> kTasks[] = {{u"WindowsTemp", job::WindowsTemp},
                                                         {u"IETemp", job::IETemp},
                                                         {u"IEHistory", job::IEHistory},
                                                         {u"DiskDefrag", job::DiskDefrag},
                                                         {u"RegClean", job::RegClean}};

  void LastRun(TextView task, const SystemTime& time) {
    Store(AppendPath(u"Suite\\TuneUp", task), u"2105", TimeToBytes(time));
  }
};

TEST_F(TuneUpTest, ATaskIsDueAfterItsPeriod) {
  // Each task has a period of its own: 29 days is one short for WindowsTemp, 59 one short for
  // IEHistory.
  LastRun(u"WindowsTemp", Ago(days(29)));
  LastRun(u"IEHistory", Ago(days(59)));
  EXPECT_TRUE(Rates(id::TuneUpGroup, 1, 0));
  EXPECT_EQ(DwordAt(id::TU_WindowsTemp, 2000), 0u);

  LastRun(u"WindowsTemp", Ago(days(30)));
  LastRun(u"IEHistory", Ago(days(60)));
  EXPECT_TRUE(
      Shows(id::TuneUpGroup, key::ChildrenStatus, ObjectList{id::TU_WindowsTemp, id::TU_IEHist}));
  // Grace quiets the group only; the task goes on reporting itself as due, with 1 under 2000.
  Store(kHealth, u"GraceTuneup", 1u);
  EXPECT_TRUE(Rates(id::TuneUpGroup, 1, 3));
  EXPECT_EQ(DwordAt(id::TU_WindowsTemp, 2000), 1u);
  // Being due does not request a run.
  EXPECT_EQ(StoredDword(JobKey(job::WindowsTemp), u"RunRequested"), std::nullopt);
}

TEST_F(TuneUpTest, TheGroupTellsNeverRunAndSwitchedOff) {
  // An empty time means that the task never ran. Unlike one that is due, it does get a run
  // requested.
  LastRun(u"RegClean", {});
  EXPECT_TRUE(Rates(id::TU_RegClean, 2, 2));
  EXPECT_TRUE(Rates(id::TuneUpGroup, 2, 0));
  EXPECT_EQ(StoredDword(JobKey(job::RegClean), u"RunRequested"), 1u);

  // The group takes over sub-status 2 only when all its tasks never ran; with RegClean alone it
  // stayed at 0.
  for (const auto& [task, job] : kTasks) LastRun(task, {});
  EXPECT_TRUE(Rates(id::TuneUpGroup, 2, 2));
  // With every task switched off the group is good and ignored, although none has ever run.
  for (const auto& [task, job] : kTasks) Store(JobKey(job), u"Trigger8", 0u);
  EXPECT_TRUE(Rates(id::TuneUpGroup, 1, 14));
  EXPECT_EQ(DwordAt(id::TuneUpGroup, key::IgnoreHealth), 1u);

  EXPECT_EQ(StoredDword(JobKey(job::IETemp), u"RunRequested"), std::nullopt);
  // IETemp has still never run, so switching it back on is what brings the request.
  Store(JobKey(job::IETemp), u"Trigger8", 1u);
  EXPECT_TRUE(Becomes([&] { return StoredDword(JobKey(job::IETemp), u"RunRequested"); }, 1u));
}

// While the service runs idle, a backup or a task that comes to its limit turns by itself, and
// Overall with it, with one push; so it does when the wall clock is set, also back.
TEST_F(TuneUpTest, ABackupOrATaskTurnsAtItsLimitByItself) {
  const auto backup = [&](const SystemTime& time) {
    Store(kSets, u"2004.0.2007", TimeToBytes(time));
    Store(kSets, u"2004.0.2010.0", TimeToBytes(time));
  };
  const auto task = [&](TextView name) {
    // The name is captured by value because the returned function outlives this call.
    return [this, name](const SystemTime& time) { LastRun(name, time); };
  };
  // Sums that matter: a backup of 15 days plus 1 reaches 16 and is at risk, 17 minus 2 falls back
  // to 15 and is good. WindowsTemp goes from 29.5 to 30 days and warns, IEHistory from 58 to 60;
  // RegClean returns from 61 to 59.
  const struct {
    DWORD element;
    std::function<void(const SystemTime&)> date;
    Duration age;  // When the service starts.
    Move move;
    Duration by;
    DWORD status;
  } cases[] = {
      {id::BU_BackupConfigured, backup, days(15), Move::kPass, days(1), status::AtRisk},
      {id::BU_BackupConfigured, backup, days(17), Move::kJump, -days(2), status::Good},
      {id::TU_WindowsTemp, task(u"WindowsTemp"), days(29) + 12h, Move::kPass, 12h, status::Warning},
      {id::TU_IEHist, task(u"IEHistory"), days(58), Move::kJump, days(2), status::Warning},
      {id::TU_RegClean, task(u"RegClean"), days(61), Move::kJump, -days(2), status::Good},
  };
  os::ManualClock clock;
  // Ages count from whole seconds.
  const TimePoint start = std::chrono::floor<std::chrono::seconds>(os::Now());
  for (const auto& [element, date, age, move, by, expected] : cases) {
    SCOPED_TRACE(testing::Message() << element << " after " << by.count() << " ms");
    clock.SetNow(start);
    // Everything is dated now before the one date under test is moved back, so Overall can only
    // follow that element.
    backup(ToSystemTime(start));
    for (const auto& [name, job] : kTasks) LastRun(name, ToSystemTime(start));
    date(ToSystemTime(start - age));
    // The service must have taken in the old date before the clock moves, or its arrival could be
    // counted as a push.
    ASSERT_TRUE(Shows(element, ToSystemTime(start - age)));
    ASSERT_NE(DwordAt(element, key::Status), expected);
    ASSERT_NE(DwordAt(id::Overall, key::Status), expected);

    EXPECT_EQ(PushesOfMove(clock, element, move, by, expected), 1);
    EXPECT_TRUE(Shows(id::Overall, key::Status, expected));
    StopService();
  }
}

}  // namespace
}  // namespace zv::test
