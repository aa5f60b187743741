#include "platform/kq/paths.h"
#include "platform/os/registry.h"
#include "sdk/suite/global_events.h"
#include "sdk/suite/intrusion_prevention.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using ids::Property;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr DWORD kSource = id::IDSSource;
constexpr TextView kProperties = u"Suite\\IntrusionPrevention";

// Everything is off in it.
class FakeInterface final : public Object<ids::IInterface> {
 public:
  Result GetProperty(Property, DWORD& value) override {
    value = 0;
    return rc::kOk;
  }
  Result SetProperty(Property, DWORD) override { return on_set(); }
  bool IsReady() override { return ready; }

  bool ready = true;
  std::function<Result()> on_set;
};

class AggIDSTest : public ServiceTest {
 protected:
  FakeInterface& Fake() {
    Substitute(ids::kServiceModule, ids::kInterfaceClass, HandOut(fake_));
    return *fake_;
  }

  // Delivers a state event at once, and gives what the source makes of it.
  DWORD Announce(bool on) {
    GlobalEvent event{.id = ids::kSecondStateEvent, .data = {{ids::kOnKey, on}}};
    Query<IGlobalEventSink>(service().GetElement(kSource))->OnEvent(event);
    return Item(kSource, u"IDS")->GetDword();
  }

 private:
  const Ref<FakeInterface> fake_ = MakeRef<FakeInterface>();
};

TEST_F(AggIDSTest, WritesAndOutsideChangesComeBackAsEvents) {
  EXPECT_EQ(Set(id::IDS, 0u), S_OK);
  EXPECT_TRUE(Shows(id::IDS, key::Status, status::AtRisk));
  EXPECT_EQ(Act(id::IDS, op::Fix), S_OK);
  EXPECT_TRUE(Shows(id::IDS, 1u));

  ASSERT_TRUE(Shows(id::BrowserIE, 1u));
  Store(kProperties, u"12", 0u);
  EXPECT_TRUE(Shows(id::BrowserIE, 0u));
  EXPECT_EQ(DwordAt(id::BrowserIE, key::Status), status::AtRisk);
  EXPECT_TRUE(Produces(kSource, u"BrowserComposite", 0));
  EXPECT_EQ(Act(id::BrowserIE, op::Fix), S_OK);
  EXPECT_TRUE(Shows(id::BrowserIE, key::Status, status::Good));

  EXPECT_EQ(Act(id::IDS, op::Set), S_OK);
  EXPECT_EQ(StoredDword(kProperties, u"13"), 1u);
}

TEST_F(AggIDSTest, OverrulesOnlyTheFirstEventThatDisagrees) {
  Fake();
  EXPECT_EQ(Announce(false), 0u);
  EXPECT_EQ(Announce(true), 0u);
  EXPECT_EQ(Announce(true), 1u);
}

TEST_F(AggIDSTest, AnEventThatOvertakesItsWriteIsJudgedByThatWrite) {
  Fake().on_set = [&] {
    Announce(true);
    return rc::kOk;
  };
  EXPECT_EQ(service().SendRequest(id::IDS, op::Set, 1u), S_OK);
  EXPECT_EQ(DwordAt(id::IDS), 1u);
}

TEST_F(AggIDSTest, AFailedWriteLeavesNoValueAndSparesTheSecondBrowser) {
  Fake().on_set = [] { return rc::kAccessDenied; };
  EXPECT_EQ(service().SendRequest(id::BrowserIE, op::Set, 1u), E_ACCESSDENIED);
  EXPECT_EQ(Item(kSource, u"BrowserIE")->GetDword(), kNone);
  EXPECT_EQ(Item(kSource, u"BrowserFF")->GetDword(), 0u);
  EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"-", 0, HResultBitsOf(rc::kAccessDenied)}));
}

// A write that changes nothing brings no event, as the store does not announce it. So a property
// that a refused write left without a value is read again after the next write that is taken.
TEST_F(AggIDSTest, AWriteAfterARefusedOneReadsThePropertyAgain) {
  const auto refusing = MakeRef<FakeInterface>();
  refusing->on_set = [] { return rc::kFail; };
  const struct {
    DWORD element;
    TextView item;
  } cases[] = {{id::IDS, u"IDS"}, {id::BrowserIE, u"BrowserIE"}};
  for (const auto& [element, item] : cases) {
    SCOPED_TRACE(element);
    ASSERT_TRUE(Shows(element, 1u));
    {
      const ClassSubstitute refused(ids::kServiceModule, ids::kInterfaceClass, HandOut(refusing));
      EXPECT_EQ(Set(element, 0u), E_FAIL);
    }
    EXPECT_EQ(Item(kSource, item)->GetDword(), kNone);
    EXPECT_TRUE(Shows(element, key::Status, status::AtRisk));
    EXPECT_EQ(Set(element, 1u), S_OK);
    EXPECT_EQ(Item(kSource, item)->GetDword(), 1u);
    EXPECT_TRUE(Produces(kSource, u"BrowserComposite", 1));
    EXPECT_TRUE(Shows(element, key::Status, status::Good));
    EXPECT_TRUE(Shows(id::IDSCombo, key::Status, status::Good));
  }
}

TEST_F(AggIDSTest, FallsBackToTheSecondModuleAndSwitchesOnWhatHasNoValue) {
  os::RegKey(os::Hive::kLocalMachine, kPathTokenKey).DeleteValue(u"IDSDefsInterfaceDll");
  store().DeleteKey(kProperties);
  EXPECT_EQ(DwordAt(id::IDS), 1u);
  EXPECT_EQ(StoredDword(kProperties, u"12"), 1u);
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

TEST_F(AggIDSTest, WithoutItsModulesHasNoValues) {
  Withhold(kGlobalEventModule, kGlobalEventsClass, rc::kFail);
  Withhold(ids::kServiceModule, ids::kInterfaceClass);
  EXPECT_EQ(DwordAt(id::IDS, key::SourceError),
            static_cast<DWORD>(HResultBitsOf(rc::kPathNotFound)));
  EXPECT_EQ(Item(kSource, u"BrowserComposite")->GetDword(), 1u);
  EXPECT_EQ(service().SendRequest(id::IDS, op::Fix, 1u), E_PATH_NOT_FOUND);
  EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"-", 0, HResultBitsOf(rc::kFail)},
                                         LoggedEvent{"-", 3, HResultBitsOf(rc::kPathNotFound)},
                                         LoggedEvent{"-", 1, HResultBitsOf(rc::kPathNotFound)}));
}

TEST_F(AggIDSTest, WaitsForReadiness600TimesAndThenSilently) {
  Fake().ready = false;
  os::ManualClock clock;
  clock.SkipWaits(500ms);
  EXPECT_EQ(DwordAt(id::IDS), kNone);
  EXPECT_EQ(clock.skipped_waits(), 600);
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

}  // namespace
}  // namespace zv::test
