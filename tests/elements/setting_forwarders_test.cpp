/*
 * Sets elements whose value belongs to other components and checks what arrives there, mostly by
 * reading the stored values of the engine, the firewall and the error component. A test sets a
 * value through the service, looks at the element again, and then looks in the store for the form
 * that the receiver uses. Some tests withhold or replace a component's class to see whether the
 * request then fails or goes through without it.
 */
#include <future>

#include "sdk/suite/error_submitter.h"
#include "sdk/suite/im_config.h"
#include "sdk/zvDataPr/action_ids.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

constexpr TextView kOptions = u"Suite\\AVOptions";
constexpr TextView kLowRisk = u"Dynamic\\Zovalis\\Settings\\LowRisk";

using SettingForwardersTest = ServiceTest;

TEST_F(SettingForwardersTest, TheLowRiskResponseReachesTheEngineAndTheFirewall) {
  // The engine gets the response as two flags and the firewall gets the number itself: 0 stores
  // Response 1 and IgnoreLow 0, 1 stores the reverse, and 2 clears both.
  for (const DWORD response : {0, 1, 2}) {
    EXPECT_EQ(Set(id::Scan_LowRiskResponse, response), S_OK);
    EXPECT_TRUE(Shows(id::Scan_LowRiskResponse, response));
    EXPECT_EQ(StoredDword(kOptions, u"AV_GlobalOpt_Response"), DWORD{response == 0});
    EXPECT_EQ(StoredDword(kOptions, u"AV_GlobalOpt_IgnoreLow"), DWORD{response == 1});
    EXPECT_EQ(StoredDword(u"Suite\\Firewall", u"6"), response);
  }
  EXPECT_EQ(StoredDword(kLowRisk, u"UserConsent"), 1u);
}

TEST_F(SettingForwardersTest, ALowRiskResponseThatIsNotStoredGoesNoFurther) {
  ASSERT_TRUE(Element(id::FW));
  {
    // The substitute lasts for this block, in which the source element is started. The set below
    // comes after it is gone and still has to fail.
    const ClassSubstitute no_store(kSettingsModule, kSettingsManagerClass,
                                   [](const Guid&, void**) { return rc::kFail; });
    service().EnsureElement(id::Scan_LowRiskResponseSource);
  }
  EXPECT_TRUE(Failed(Set(id::Scan_LowRiskResponse, 0u)));
  // The firewall holds 2, not the 0 that was asked for, so a response passed on in spite of the
  // failure would show here.
  EXPECT_EQ(StoredDword(u"Suite\\Firewall", u"6"), 2u);
  EXPECT_FALSE(Stored(kLowRisk, u"UserConsent"));
}

TEST_F(SettingForwardersTest, ScanThreadsAreTranslatedForTheEngine) {
  // Four threads are stored as they are, one is stored as 0, and 0 leaves no option at all. The 0
  // comes last, when the case before has stored a value, so the option has to be removed and not
  // just left unwritten.
  const std::pair<DWORD, std::optional<DWORD>> cases[] = {{4, 4}, {1, 0}, {0, std::nullopt}};
  for (const auto& [threads, option] : cases) {
    EXPECT_EQ(Set(id::Scan_ManualThreads, threads), S_OK);
    EXPECT_EQ(StoredDword(kOptions, u"AV_ScanOption_Threads"), option);
    EXPECT_TRUE(Shows(id::Scan_ManualThreads, threads));
  }
}

TEST_F(SettingForwardersTest, TheHomeNetworkHearsOfAFirewallResetASecondLater) {
  os::ManualClock clock;
  // The request does not return until the clock has moved on by a second, so it runs on a thread
  // of its own while this one moves the clock.
  auto reset = std::async(std::launch::async, [&elements = service()] {
    return elements.SendRequest(id::FWReset, op::Set, 1u);
  });
  // Once the request is in its wait, the firewall must have its reset and the home network must
  // not.
  ASSERT_TRUE(clock.AwaitWait(1000ms));
  EXPECT_EQ(StoredDword(u"Suite\\Firewall", u"24"), 1u);
  EXPECT_FALSE(Stored(u"Suite\\HomeNetwork", u"Resets"));
  clock.Advance(1000ms);
  EXPECT_EQ(reset.get(), S_OK);
  EXPECT_EQ(StoredDword(u"Suite\\HomeNetwork", u"Resets"), 1u);
}

TEST_F(SettingForwardersTest, MessengerProtectionIsSwitchedByItsModule) {
  EXPECT_EQ(Set(id::IM, 0u), S_OK);
  EXPECT_TRUE(Shows(id::IM, 0u));
  EXPECT_EQ(Act(id::IM, op::Delete), E_NOTIMPL);
  Withhold(kImConfigModule, kImConfigClass);
  EXPECT_EQ(Set(id::IM, 1u), E_FAIL);
}

TEST_F(SettingForwardersTest, SubmissionReachesEverythingThatSubmits) {
  EXPECT_EQ(Set(id::SubmissionEnabled, 0u), S_OK);
  EXPECT_TRUE(Shows(id::SubmissionEnabled, 0u));
  EXPECT_EQ(StoredDword(u"Suite\\IntrusionPrevention", u"6"), 0u);
  EXPECT_EQ(StoredDword(u"Suite\\Shields", u"1"), 0u);
  EXPECT_EQ(StoredDword(u"Suite\\ErrorSubmission", u"SubmissionsAllowed"), 0u);
  // The values written above go to the components' stores; the elements of those components keep
  // their own value of 1.
  EXPECT_EQ(DwordAt(id::IDS), 1u);
  EXPECT_EQ(DwordAt(id::Shields), 1u);

  // A missing error submitter does not fail the request, unlike the missing messenger class in the
  // test above.
  Withhold(kErrorSubmitterModule, kErrorSubmitterClass);
  EXPECT_EQ(Set(id::SubmissionEnabled, 1u), S_OK);
  EXPECT_TRUE(Shows(id::SubmissionEnabled, 1u));
}

TEST_F(SettingForwardersTest, QualityConsentLivesInTheErrorComponentAlone) {
  EXPECT_EQ(Set(id::QorQualConsent, 0u), S_OK);
  EXPECT_TRUE(Shows(id::QorQualConsent, 0u));
  EXPECT_EQ(DwordAt(id::SubmissionEnabled), 1u);
  EXPECT_EQ(service().SendRequest(id::QorQualConsent, op::Fix, 1u), kNotHandled);

  // The service is stopped before its store is edited, so that the next read comes from a fresh
  // start. With nothing stored the element shows no value, not a default one.
  StopService();
  Unstore(u"Suite\\ErrorSubmission", u"QualityConsent");
  EXPECT_FALSE(DwordAt(id::QorQualConsent));
}

TEST_F(SettingForwardersTest, TheFixWizardsActionDependsOnTheFixList) {
  EXPECT_EQ(DwordAt(id::FixWizard, key::Action), action::ShowFixPanel);
  StopService();
  Store(u"Zovalis\\ElementRegistration\\Off\\174", u"ID", id::FixListLink);
  EXPECT_EQ(DwordAt(id::FixWizard, key::Action), action::ShowDetails);
}

TEST_F(SettingForwardersTest, PrivacyControlOffersEitherItsOptionsOrTheLogin) {
  Store(u"Zovalis\\QorWidgets\\URLs\\228", u"Login", Text(u"https://login.test/"));
  EXPECT_EQ(DwordAt(id::PrivacyControl, key::Action), action::ShowOptions);
  EXPECT_FALSE(Data(id::PrivacyControl).Contains(key::LinkWithParameters));
  // The login address was stored from the beginning but stays hidden while the options are
  // offered. This 0 swaps the one for the other, so the action must go when the link appears.
  Store(u"DOV\\Layout", u"PrivacyControl", 0u);
  EXPECT_TRUE(
      Shows(id::PrivacyControl, key::LinkWithParameters, StringObject{u"https://login.test/"}));
  EXPECT_FALSE(Data(id::PrivacyControl).Contains(key::Action));
}

}  // namespace
}  // namespace zv::test
