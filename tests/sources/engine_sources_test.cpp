/*
 * Writes e-mail, scan, shield and spyware settings through their elements and compares what the
 * engine stores with what the elements then show. Other tests put stubs in place of engine
 * classes, or withhold a class, to see which error is shown, how often a source tries and what is
 * logged. They do so before the first read of the element concerned, as a source that already
 * holds its engine object would not meet the stub.
 */
#include "sdk/suite/av_engine.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using testing::Each;
using testing::IsEmpty;
using testing::SizeIs;

using EngineSourcesTest = ServiceTest;

// Registering fails with another error than the two settings calls, so a test can tell which of
// the refusals a source has kept.
class UnwillingShields final : public Object<IShields> {
 public:
  HRESULT QuerySettings(PropertyBag&) override { return E_UNEXPECTED; }
  HRESULT ApplySettings(const PropertyBag&) override { return E_UNEXPECTED; }
  HRESULT RegisterCallback(Ref<IShieldsSink>) override { return E_ACCESSDENIED; }
  void UnregisterCallback() override {}
};

// Reads succeed with 7 while changes and the callback are refused, so a 7 that is shown can only
// have come from GetOption.
class ReadOnlyOptions final : public Object<IScanOptions> {
 public:
  HRESULT SetOption(TextView, DWORD) override { return E_ACCESSDENIED; }
  HRESULT RemoveOption(TextView) override { return E_ACCESSDENIED; }
  HRESULT GetOption(TextView, DWORD& value) override {
    value = 7;
    return S_OK;
  }
  HRESULT RegisterCallback(Ref<IAvOptionsSink>) override { return E_ACCESSDENIED; }
  void UnregisterCallback() override {}
};

TEST_F(EngineSourcesTest, WritesReachTheEngineAndComeBack) {
  const struct {
    DWORD element;
    DWORD written;
    TextView key;
    TextView name;
    DWORD stored;
    // Rows that leave this out expect to see the value they wrote. E-mail scanning written as 2 is
    // stored and shown as 1, so that row gives it.
    DWORD shown = written;
  } cases[] = {
      {id::EmailIn, 0, u"Suite\\Email", u"Incoming", 0},
      {id::EmailIn, 2, u"Suite\\Email", u"Incoming", 1, 1},
      {id::EmailOut, 0, u"Suite\\Email", u"Outgoing", 0},
      {id::EmailUseOEH, 3, u"Suite\\Email", u"AV_EMAILSCAN_UseOEH", 3},
      {id::Scan_Compressed, 0, u"Suite\\AVOptions", u"AV_ScanOption_Compressed", 0},
      {id::Scan_RootKit, 0, u"Suite\\AVOptions", u"AV_ScanOption_EnableStealth", 0},
      {id::Scan_Cookies, 1, u"Suite\\AVOptions", u"AV_ScanOption_CookieResponse", 1},
      {id::Scan_Remove_Compressed, 1, u"Suite\\AVOptions", u"AV_ScanOption_RemoveContainers", 1},
      {id::Scanless_Profiles, 2, u"Suite\\AVOptions", u"AV_GlobalOpt_TrustProfile", 2},
      {id::Shields, 0, u"Suite\\Shields", u"0", 0},
      {id::ShieldsAdv, 2, u"Suite\\Shields", u"2", 2},
      {id::ShieldsLowResponse, 1, u"Suite\\Shields", u"5", 0},
      {id::ShieldsLowFbk, 0, u"Suite\\Shields", u"6", 2},
      {id::ShieldsLowFbk, 1, u"Suite\\Shields", u"6", 0},
      {id::SpywareAll, 0, u"Suite\\Spyware", u"Disabled", 1},
  };
  for (const auto& write : cases) {
    // The write has to change what is shown, or one that did nothing would pass. This makes the
    // order of rows matter: EmailIn goes to 0 first, so that the 1 of the next row is new, and
    // ShieldsLowFbk likewise goes to 0 before 1.
    ASSERT_NE(DwordAt(write.element), write.shown) << write.element;
    EXPECT_EQ(Set(write.element, write.written), S_OK) << write.element;
    EXPECT_EQ(StoredDword(write.key, write.name), write.stored) << write.element;
    EXPECT_TRUE(Shows(write.element, write.shown));
  }
  // Left behind by the Scan_Cookies row: a cookie setting that the engine accepts also records the
  // user's consent.
  EXPECT_EQ(StoredDword(u"Dynamic\\Zovalis\\Settings\\Cookie", u"UserConsent"), 1u);
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

// A missing value must not be taken for 0, which would switch protection off. The same goes for a
// request that has a value but no operation, and the shields are still stored as on at the end.
TEST_F(EngineSourcesTest, AWriteWithoutAValueSwitchesNothingOff) {
  for (const DWORD element :
       {id::EmailIn, id::Scan_RootKit, id::ShieldsAdv, id::SpywareAll, id::IM}) {
    EXPECT_EQ(Act(element, op::Set), kNotHandled) << element;
  }
  EXPECT_EQ(Apply(id::ShieldsSource, {{key::Id, id::Shields}, {key::Value, 0u}}), kNotHandled);
  EXPECT_EQ(service().SendRequest(id::Scanless_Profiles, op::Fix, 1u), kNotHandled);
  EXPECT_EQ(StoredDword(u"Suite\\Shields", u"0"), 1u);
}

TEST_F(EngineSourcesTest, FailedShieldsShowTheirError) {
  ASSERT_TRUE(Shows(id::Shields, 1u));
  // The error is stored before the state, so that it is already there when the source learns of
  // the failure.
  Store(u"Suite\\Shields", u"9", 77u);
  Store(u"Suite\\Shields", u"0", shields::kStateFailed);
  EXPECT_TRUE(Shows(id::Shields, key::SourceError, 77u));
  // Failed shields have no value at all, rather than 0 for off.
  EXPECT_EQ(DwordAt(id::Shields), kNone);
}

TEST_F(EngineSourcesTest, WithoutTheModuleEachReportsAndTakesNoWrites) {
  const struct {
    Guid clsid;
    DWORD element;
    DWORD shown;
  } cases[] = {{kEmailScannerClass, id::EmailOut, kNone},
               {kAvOptionsClass, id::Scanless_Profiles, kNone},
               {kShieldsClass, id::Shields, 1},
               {kSpywareClass, id::SpywareAll, kNone}};
  // The log holds back the repeats of an event, such as the e-mail scanner's 600 tries, for a
  // second, and counts them in its next line of the same event. So each case makes one line.
  os::ManualClock clock;
  std::size_t lines = 0;
  for (const auto& missing : cases) {
    clock.Advance(1s);
    Withhold(kAvEngineModule, missing.clsid);
    EXPECT_EQ(DwordAt(missing.element), missing.shown) << missing.element;
    EXPECT_EQ(Set(missing.element, 0u), kNotHandled) << missing.element;
    // The read and the refused write of one case fall within the same second of the manual clock,
    // so together they add one line. The count goes up by one with each case.
    EXPECT_EQ(ErrorEvents().size(), ++lines) << missing.element;
  }
  EXPECT_THAT(ErrorEvents(), Each(LoggedEvent{"-", 0, HResultBitsOf(rc::kPathNotFound)}));
}

TEST_F(EngineSourcesTest, ShieldsThatRefuse600TimesLeaveTheRefusalAsTheirError) {
  Substitute(kAvEngineModule, kShieldsClass, HandOut(MakeRef<UnwillingShields>()));
  os::ManualClock clock;
  clock.SkipWaits(500ms);
  EXPECT_EQ(DwordAt(id::ShieldsAdv), kNone);
  EXPECT_EQ(clock.skipped_waits(), 600);
  // E_ACCESSDENIED is what RegisterCallback returns, whereas the settings calls return
  // E_UNEXPECTED. The error kept after 600 tries is therefore that of registering, and it is not
  // logged.
  EXPECT_EQ(Item(id::ShieldsSource, u"Error535")->GetDword(), static_cast<DWORD>(E_ACCESSDENIED));
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

TEST_F(EngineSourcesTest, OptionsThatRefuseAreStillReadAndRecordNoConsent) {
  Substitute(kAvEngineModule, kAvOptionsClass, HandOut(MakeRef<ReadOnlyOptions>()));
  // The refused callback costs one logged event but does not keep the option from being read.
  EXPECT_EQ(DwordAt(id::Scan_Cookies), 7u);
  EXPECT_THAT(ErrorEvents(), SizeIs(1));
  EXPECT_EQ(Set(id::Scan_Cookies, 1u), E_ACCESSDENIED);
  // Consent follows only a write that the options have taken, and this one was refused.
  EXPECT_FALSE(Stored(u"Dynamic\\Zovalis\\Settings\\Cookie", u"UserConsent"));
}

}  // namespace
}  // namespace zv::test
