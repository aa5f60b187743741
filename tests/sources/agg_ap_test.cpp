#include <future>

#include "sdk/suite/av_engine.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr TextView kEngine = u"Suite\\AutoProtect";
constexpr DWORD kSource = id::AutoProtectSource;

class UnwillingEngine final : public Object<IAutoProtect> {
 public:
  HRESULT GetState(DWORD&) override { return E_UNEXPECTED; }
  HRESULT SetEnabled(bool) override { return E_UNEXPECTED; }
  HRESULT SetOption(TextView, DWORD) override { return E_UNEXPECTED; }
  HRESULT GetOption(TextView, DWORD&) override { return E_UNEXPECTED; }
  HRESULT RegisterCallback(Ref<IAutoProtectSink>) override { return E_FAIL; }
  void UnregisterCallback() override {}
};

using AggAPTest = ServiceTest;

TEST_F(AggAPTest, FollowsTheEngine) {
  EXPECT_EQ(Item(kSource, u"AP")->GetDword(), 1u);
  const std::pair<DWORD, DWORD> states[] = {{2, 0},   {102, 1},      {101, 0},  {100, kNone},
                                            {999, 1}, {1000, kNone}, {0, kNone}};
  for (const auto& [state, on] : states) {
    Store(kEngine, u"State", state);
    ASSERT_TRUE(Produces(kSource, u"APRaw", state));
    EXPECT_EQ(Item(kSource, u"AP")->GetDword(), on) << state;
  }
  Unstore(kEngine, u"AP_Opt_ScanBR");
  EXPECT_TRUE(Shows(id::APRemovable, kNone));
}

TEST_F(AggAPTest, WritesReachTheEngineAndComeBack) {
  EXPECT_EQ(Set(id::APBlood, 3u), S_OK);
  EXPECT_EQ(StoredDword(kEngine, u"AP_Opt_HeuristicLevel"), 3u);
  EXPECT_TRUE(Shows(id::APBlood, 3u));

  EXPECT_EQ(service().SendRequest(kSource, op::Set, 0u, id::AP), S_OK);
  EXPECT_EQ(StoredDword(kEngine, u"State"), 101u);
  // Switching on means the engine, whichever element is named.
  EXPECT_EQ(service().SendRequest(kSource, op::Fix, 0u, id::APCache), S_OK);
  EXPECT_EQ(StoredDword(kEngine, u"State"), 102u);

  EXPECT_EQ(Act(id::APBlood, op::Set), kNotHandled);
  EXPECT_EQ(Set(id::APBlood, Text(u"2")), kNotHandled);
  EXPECT_EQ(Act(id::APBlood, op::Delete), kNotHandled);
}

TEST_F(AggAPTest, WithoutTheModuleHasNoValuesAndReportsOnce) {
  Withhold(kAvEngineModule, kAutoProtectClass);
  EXPECT_EQ(DwordAt(id::APCache), kNone);
  EXPECT_EQ(Item(kSource, u"AP")->GetDword(), kNone);
  EXPECT_EQ(Item(kSource, u"APRaw")->GetDword(), 103u);
  EXPECT_EQ(Item(kSource, u"Error503")->GetDword(), 0x80004005u);
  EXPECT_EQ(Set(id::APCache, 0u), kNotHandled);
  EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"-", 0, HResultBitsOf(rc::kPathNotFound)}));
}

TEST_F(AggAPTest, GivesUpSilentlyAfter600Refusals) {
  Substitute(kAvEngineModule, kAutoProtectClass, HandOut(MakeRef<UnwillingEngine>()));
  os::ManualClock clock;
  clock.SkipWaits(500ms);
  EXPECT_EQ(Item(kSource, u"AP")->GetDword(), kNone);
  EXPECT_EQ(clock.skipped_waits(), 600);
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

// The clock stands still throughout, so nothing here can be waiting out a pause.
TEST_F(SuiteTest, AStuckSourceDelaysOnlyItsReadersAndNotTheStop) {
  Substitute(kAvEngineModule, kAutoProtectClass, HandOut(MakeRef<UnwillingEngine>()));
  os::ManualClock clock;
  host_.StartPlugin(apps::Host::Mode::kFull);
  auto stuck = std::async(std::launch::async, [&client = provider()] {
    Ref<IElementData> element;
    client.GetElements(&id::APCache, 1, &element);
  });
  ASSERT_TRUE(clock.AwaitWait(500ms));

  EXPECT_EQ(Set(id::EmailTimeout, 0u), S_OK);
  EXPECT_TRUE(Shows(id::EmailTimeout, 0u));
  EXPECT_EQ(stuck.wait_for(0s), std::future_status::timeout);
  host_.Stop();
}

}  // namespace
}  // namespace zv::test
