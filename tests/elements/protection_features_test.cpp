#include "sdk/suite/av_engine.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

constexpr TextView kAutoProtect = u"Suite\\AutoProtect";

using ProtectionFeaturesTest = ServiceTest;

TEST_F(ProtectionFeaturesTest, AutoProtectTakesItsDependentsAlongAndBringsThemBack) {
  Store(kAutoProtect, u"AP_Opt_Portal", 2u);
  const auto expect = [&](DWORD on, DWORD shields, DWORD advice) {
    EXPECT_EQ(Set(id::AP, on), S_OK);
    EXPECT_TRUE(Shows(id::AP, key::RawState, on ? 102u : 101u));
    EXPECT_EQ(DwordAt(id::AP, key::Status), on ? status::Good : status::AtRisk);
    EXPECT_EQ(StoredDword(u"Suite\\Shields", u"0"), shields);
    EXPECT_TRUE(Shows(id::Shields, shields));
    EXPECT_TRUE(Shows(id::APPortal, advice));
  };
  expect(0, 0, 0);
  expect(0, 0, 0);
  expect(1, 1, 2);

  // What the user has switched off himself stays off.
  EXPECT_EQ(Set(id::Shields, 0u), S_OK);
  ASSERT_TRUE(Shows(id::Shields, 0u));
  expect(0, 0, 0);
  expect(1, 0, 2);
}

TEST_F(ProtectionFeaturesTest, OnlySwitchingADependentOnSwitchesAutoProtect) {
  for (const auto& [element, saved_as] :
       {std::pair(id::Shields, u"535"), std::pair(id::APPortal, u"503")}) {
    EXPECT_EQ(Set(element, 0u), S_OK);
    EXPECT_EQ(StoredDword(ServerComm::kSavedValuesKey, saved_as), 0u);
    EXPECT_EQ(StoredDword(kAutoProtect, u"State"), 102u);

    Store(kAutoProtect, u"State", 101u);
    ASSERT_TRUE(Shows(element, 0u));
    EXPECT_EQ(service().SendRequest(element, op::Fix, 0u), S_OK);
    EXPECT_EQ(StoredDword(ServerComm::kSavedValuesKey, saved_as), 1u);
    EXPECT_EQ(StoredDword(kAutoProtect, u"State"), 102u);
    EXPECT_TRUE(Shows(element, 1u));
  }
}

TEST_F(ProtectionFeaturesTest, AWriteThatTheSourceDoesNotTakeHasNoSequel) {
  for (const DWORD element : {id::AP, id::Shields, id::APPortal, id::FWReset}) {
    EXPECT_EQ(Act(element, op::Set), kNotHandled) << element;
  }
  StopService();
  Withhold(kAvEngineModule, kAutoProtectClass);
  EXPECT_EQ(DwordAt(id::AP, key::MaySet), 0u);
  EXPECT_EQ(service().SendRequest(id::AP, op::Set, 0u), kNotHandled);
  EXPECT_EQ(Set(id::APPortal, 0u), kNotHandled);

  EXPECT_EQ(StoredDword(u"Suite\\Shields", u"0"), 1u);
  EXPECT_FALSE(Stored(ServerComm::kSavedValuesKey, u"535"));
  EXPECT_FALSE(Stored(ServerComm::kSavedValuesKey, u"503"));
  EXPECT_FALSE(Stored(u"Suite\\HomeNetwork", u"Resets"));
}

TEST_F(ProtectionFeaturesTest, AutoProtectCannotBeSetWhileARestartIsPending) {
  EXPECT_EQ(Data(id::AP), (PropertyBag{{0, 3u},
                                       {1, 1u},
                                       {2, 1u},
                                       {3, 1u},
                                       {6, 1u},
                                       {1000, 1u},
                                       {1001, 1u},
                                       {1002, 1u},
                                       {1003, 0u},
                                       {2100, 11u},
                                       {2108, 102u}}));
  Store(u"VOLATILE_DATA\\Zovalis\\Settings\\TAVAP", u"DisableOpts", 1u);
  EXPECT_TRUE(Shows(id::AP, key::MaySet, 0u));
  EXPECT_EQ(Act(id::AP, op::IgnoreHealth, {{key::Value, 1u}}), S_OK);
  EXPECT_TRUE(Shows(id::AP, key::IgnoreHealth, 1u));
}

// The pending restart is the engine's to report: its setting shows it, and auto-protect does not
// take a write of it.
TEST_F(ProtectionFeaturesTest, ThePendingRestartIsShownButNotWritten) {
  const TextView volatile_key = u"VOLATILE_DATA\\Zovalis\\Settings\\TAVAP";
  const auto disable_opts = StoredDword(volatile_key, u"DisableOpts");
  EXPECT_EQ(Set(id::APRebootRequired, 1u), kNotHandled);
  EXPECT_EQ(StoredDword(volatile_key, u"DisableOpts"), disable_opts);
  EXPECT_EQ(DwordAt(id::AP, key::MaySet), 1u);

  Store(volatile_key, u"DisableOpts", 1u);
  EXPECT_TRUE(Shows(id::APRebootRequired, 1u));
  EXPECT_TRUE(Shows(id::AP, key::MaySet, 0u));
}

TEST_F(ProtectionFeaturesTest, TheStreamingJobFollowsUpdatesAndTheUsersChoice) {
  const auto expect = [&](DWORD element, DWORD value, DWORD streaming) {
    EXPECT_EQ(Set(element, value), S_OK);
    EXPECT_TRUE(Shows(element, value));
    EXPECT_EQ(StoredDword(u"Suite\\Jobs\\{F3F51FA5-04B2-449C-9EC4-DA67A7223A58}", u"Enabled"),
              streaming);
  };
  const auto one_time_download = [&] {
    return StoredDword(u"Suite\\Jobs\\{F5F6C8C7-88A6-447F-A4D5-71AE74ECBCFD}", u"Enabled");
  };
  expect(id::AQU, 0, 0);
  EXPECT_EQ(one_time_download(), 0u);
  expect(id::AQU, 1, 1);
  EXPECT_EQ(one_time_download(), 0u);  // A download cancelled by the user stays so.
  expect(id::StreamingJob, 0, 1);      // Only an option of the job.
  expect(id::StreamingUser, 0, 0);
  expect(id::AQU, 1, 0);
}

TEST_F(ProtectionFeaturesTest, SpywareProtectionHidesItsSwitchWithoutDefinitions) {
  ASSERT_EQ(DwordAt(id::SpywareAll, key::MaySet), 1u);
  Unstore(u"Suite\\Definitions", u"Date");
  EXPECT_TRUE(Shows(id::SpywareAll, kNone));
  EXPECT_EQ(DwordAt(id::SpywareAll, key::Status), status::Good);
  EXPECT_FALSE(Snapshot(id::SpywareAll, user_class::FullRights).Contains(key::MaySet));
}

TEST_F(ProtectionFeaturesTest, PhishingProtectionThatIsOffIsAWarning) {
  const auto item = service().GetDataEvent(u"Phishing");
  item->SetDword(1);
  ASSERT_EQ(DwordAt(id::Phishing, key::Status), status::Good);
  EXPECT_EQ(DwordAt(id::Phishing, key::Delegate), 20000u);
  item->Publish(0);
  EXPECT_TRUE(Shows(id::Phishing, key::Status, status::Warning));
}

TEST_F(ProtectionFeaturesTest, TheHomeNetworkForgetsWhatItLearned) {
  constexpr TextView kView = u"Dynamic\\HomeNet\\Settings\\View";
  Store(u"Dynamic\\HomeNet\\Model\\Printer", u"Address", 7u);
  Store(kView, u"UserNodes", 1u);
  EXPECT_EQ(Act(id::HomeNetwork, op::Delete), kNotHandled);
  EXPECT_TRUE(Stored(kView, u"UserNodes"));

  EXPECT_EQ(Act(id::HomeNetwork, op::Set), S_OK);
  EXPECT_FALSE(Stored(u"Dynamic\\HomeNet\\Model\\Printer", u"Address"));
  EXPECT_FALSE(Stored(kView, u"UserNodes"));
  EXPECT_TRUE(Stored(kView, u"NoLaunchWelcome"));
}

}  // namespace
}  // namespace zv::test
