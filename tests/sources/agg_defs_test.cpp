#include "src/sources/agg_defs.h"
#include "platform/os/text.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using testing::ElementsAre;

constexpr DWORD kSource = id::DefinitionsSource;
constexpr TextView kMomentKey = u"Dynamic\\Zovalis\\Settings\\StreamingDefs";

SystemTime March(int day, std::uint16_t hour) {
  return ToSystemTime(*ToTimePoint(
      {.year = 2026, .month = 3, .day = static_cast<std::uint16_t>(day), .hour = hour}));
}

// Its notifications run on the test's thread, so that what they leave alone can be checked too.
class FakeDefinitions final : public Object<IDefinitions> {
 public:
  HRESULT RegisterCallback(Ref<IDefinitionsSink> given) override {
    sink = given;
    return registration;
  }
  void UnregisterCallback() override { sink = nullptr; }
  HRESULT GetInformation(PropertyBag& out) override {
    out = Describe(10, 5);
    return S_OK;
  }

  static PropertyBag Describe(DWORD day, DWORD revision) {
    return {{definitions::kYear, 2026u},
            {definitions::kMonth, 3u},
            {definitions::kDay, day},
            {definitions::kRevision, revision}};
  }

  Ref<IDefinitionsSink> sink;
  HRESULT registration = S_OK;
};

class AggDefsTest : public ServiceTest {
 protected:
  SystemTime Time(TextView name) { return Item(kSource, name)->GetTime(); }
  SystemTime StoredMoment() {
    return *TimeFromBytes(std::get<Bytes>(Stored(kMomentKey, u"LastEffectiveUpdate").value()));
  }

  const Ref<FakeDefinitions> fake_ = MakeRef<FakeDefinitions>();
};

TEST_F(AggDefsTest, FollowsTheEngineAndStartsTheMomentAtTheDefinitionsDate) {
  Store(u"Suite\\Definitions", u"Date", TimeToBytes(March(10, 23)));
  EXPECT_EQ(Time(u"DefsDate"), March(10, 8));
  EXPECT_EQ(Time(u"DefsLastEffective"), March(10, 8));

  Store(u"Suite\\Definitions", u"StreamDate", TimeToBytes(March(11, 1)));
  EXPECT_TRUE(Shows(id::StreamDatePriv, March(11, 1)));
  Store(u"Suite\\Definitions", u"Date", TimeToBytes(March(2, 0)));
  EXPECT_TRUE(Becomes([&] { return Time(u"DefsLastEffective"); }, March(2, 8)));
}

TEST_F(AggDefsTest, DecidesWhenTheDefinitionsCountAsCurrent) {
  using definitions::kFullUpdate;
  using definitions::kStreamedUpdate;
  const SystemTime stored = March(1, 1);
  const SystemTime now = March(20, 12);
  const struct {
    DWORD flags;
    DWORD day;
    DWORD revision;
    TextView stream_revision;
    SystemTime moment;
  } cases[] = {
      {kFullUpdate, 11, 1, {}, now},
      {kFullUpdate, 10, 6, {}, now},
      {kFullUpdate, 10, 5, {}, stored},  // Nothing new.
      {kFullUpdate, 10, 4, {}, March(10, 8)},
      {kFullUpdate, 9, 9, {}, March(9, 8)},
      {2, 11, 1, {}, stored},
      {kStreamedUpdate, 10, 5, u"20260312.001", now},
      {kStreamedUpdate, 10, 5, u"20260313.001", stored},
      {kStreamedUpdate, 10, 5, u"20260301.001", now},
      {kStreamedUpdate, 10, 5, u"no date", stored},  // Ten days old by now.
      {kStreamedUpdate, 18, 5, u"no date", now},
  };
  os::ManualClock clock;
  clock.SetNow(*ToTimePoint(now));
  Substitute(kAvEngineModule, kDefinitionsClass, HandOut(fake_));
  for (const auto& update : cases) {
    Store(kMomentKey, u"LastEffectiveUpdate", TimeToBytes(stored));
    ASSERT_EQ(Time(u"DefsLastEffective"), stored);
    PropertyBag information = FakeDefinitions::Describe(update.day, update.revision);
    information.SetDword(definitions::kChangeFlags, update.flags);
    if (update.flags == kStreamedUpdate) {
      information.Set(definitions::kStream,
                      PropertyBag{{definitions::kStreamTime, now},
                                  {definitions::kStreamRevision, update.stream_revision}});
    }
    fake_->sink->OnDefinitionsChanged(information);
    EXPECT_EQ(StoredMoment(), update.moment) << "case " << &update - cases;
    StopService();
  }
}

TEST_F(AggDefsTest, ARefusedRegistrationIsReportedAndTheDateStillRead) {
  fake_->registration = E_ACCESSDENIED;
  Substitute(kAvEngineModule, kDefinitionsClass, HandOut(fake_));
  EXPECT_EQ(Time(u"DefsDate"), March(10, 8));
  EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"-", 1, E_ACCESSDENIED}));
}

TEST_F(AggDefsTest, WithoutTheEngineKeepsTheStoredMoment) {
  Withhold(kAvEngineModule, kDefinitionsClass);
  Store(kMomentKey, u"LastEffectiveUpdate", TimeToBytes(March(1, 1)));
  EXPECT_EQ(DwordAt(id::StreamDatePriv), kNone);
  EXPECT_EQ(Time(u"DefsLastEffective"), March(1, 1));
  EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"-", 0, HResultBitsOf(rc::kPathNotFound)}));
}

TEST(RevisionDateTest, TakesOnlyTheOneShape) {
  EXPECT_EQ(AggDefs::ParseRevisionDate(u"20070231.abc"),
            (SystemTime{.year = 2007, .month = 2, .day = 31}));
  for (const TextView text :
       {u"2026031.0001", u"202603120001", u"20260312.01", u"20260312.0001", u"20060312.001",
        u"21010312.001", u"20261312.001", u"20260300.001", u""}) {
    EXPECT_FALSE(AggDefs::ParseRevisionDate(text)) << ToUtf8(text);
  }
}

}  // namespace
}  // namespace zv::test
