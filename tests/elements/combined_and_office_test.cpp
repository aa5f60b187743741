/*
 * Tests the combined switches and the registration of the Office plug-in, both driven through
 * service elements. Writing to a combination must reach its members, and the results are read from
 * other elements. For the plug-in the tests look into the registry itself, at the four keys that
 * the fixture names, and at the error events.
 */
#include "platform/os/com_registration.h"
#include "platform/os/text.h"
#include "sdk/suite/office_plugin.h"
#include "sdk/zvDataPr/action_ids.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;

using CombinedTest = ServiceTest;

TEST_F(CombinedTest, SwitchesReachEveryMember) {
  // One member off makes the group warn, but the combination still reads 1 and has no status of
  // its own.
  EXPECT_EQ(Set(id::EmailIn, 0u), S_OK);
  EXPECT_TRUE(Shows(id::ProtectionGroup, key::Status, status::Warning));
  EXPECT_EQ(DwordAt(id::EmailCombo), 1u);
  EXPECT_EQ(DwordAt(id::EmailCombo, key::Status), std::nullopt);
  EXPECT_EQ(DwordAt(id::EmailSpamCombo, key::Status), status::Good);

  // The write reaches both EmailCombo and TAS.
  EXPECT_EQ(Set(id::EmailSpamCombo, 0u), S_OK);
  EXPECT_TRUE(Shows(id::EmailCombo, 0u));
  EXPECT_TRUE(Shows(id::TAS, 0u));

  EXPECT_EQ(Set(id::IDSCombo, 0u), S_OK);
  EXPECT_TRUE(Shows(id::IDSCombo, key::ChildrenStatus, ObjectList{id::IDS, id::BrowserIE}));
  Store(u"Suite\\WebProtection", u"1000", 0u);
  EXPECT_TRUE(Shows(id::PhishingGroup, key::Status, status::Warning));
}

TEST_F(CombinedTest, TheOverallStateOffersTheFixPanelOnlyWithItsLink) {
  EXPECT_EQ(DwordAt(id::Overall, key::FixAction), action::ShowFixPanel);
  StopService();
  // The service is stopped first so that it meets this registration when it starts; without the
  // link the fix action falls back to the details.
  Store(u"Zovalis\\ElementRegistration\\Off\\174", u"ID", id::FixListLink);
  EXPECT_EQ(DwordAt(id::Overall, key::FixAction), action::ShowDetails);
}

class OfficeTest : public ServiceTest {
 protected:
  const os::RegKey class_ = os::ClassKey(kOfficePluginClass);
  const os::RegKey prog_id_{os::Hive::kClassesRoot, u"TessanAntiVirus.OfficeAntiVirus"};
  const os::RegKey versioned_{os::Hive::kClassesRoot, u"TessanAntiVirus.OfficeAntiVirus.1"};
  const os::RegKey type_library_{os::Hive::kClassesRoot,
                                 u"TypeLib\\{DE1F7EE0-1851-11D3-939E-0004AC1ABE1F}"};
};

TEST_F(OfficeTest, RegistersAfreshAndUnregisters) {
  // Leaves a class key behind with a child that a new registration has to clear away.
  class_.Child(u"Stale").Create();
  // A write without a value fails, and the leftover class key does not count as registered.
  EXPECT_EQ(Act(id::MSOffice, op::Set), E_FAIL);
  EXPECT_EQ(DwordAt(id::MSOffice), 0u);

  EXPECT_EQ(Set(id::MSOffice, 1u), S_OK);
  EXPECT_TRUE(Shows(id::MSOffice, 1u));
  EXPECT_FALSE(class_.Child(u"Stale").Exists());
  const os::RegKey server = class_.Child(u"InprocServer32");
  EXPECT_THAT(ToUtf8(server.GetText({}).value_or(u"")), EndsWith("\\VOLKARA.DLL"));
  EXPECT_EQ(server.GetText(u"ThreadingModel"), u"Apartment");
  EXPECT_EQ(prog_id_.Child(u"CLSID").GetText({}), GuidToString(kOfficePluginClass));
  EXPECT_TRUE(type_library_.Exists());

  EXPECT_EQ(Set(id::MSOffice, 0u), S_OK);
  EXPECT_TRUE(Shows(id::MSOffice, 0u));
  // Unregistering has to remove all four keys, the type library included.
  for (const os::RegKey& key : {class_, prog_id_, versioned_, type_library_}) {
    EXPECT_FALSE(key.Exists()) << ToUtf8(key.tree_path());
  }
}

TEST_F(OfficeTest, RemovalStopsAtTheFirstMissingKey) {
  // Fix registers the plug-in just as writing 1 does, here without an error event.
  EXPECT_EQ(Apply(id::MSOffice, {{key::Operation, op::Fix}}), S_OK);
  EXPECT_THAT(ErrorEvents(), IsEmpty());
  // With this key gone the removal fails before it gets to prog_id_, which therefore survives, yet
  // the element already reads 0.
  versioned_.Delete();
  EXPECT_EQ(Apply(id::MSOffice, {{key::Operation, op::Set}, {key::Value, 0u}}), E_FAIL);
  EXPECT_TRUE(prog_id_.Exists());
  EXPECT_TRUE(Shows(id::MSOffice, 0u));
  // The event carries S_OK although the call itself gave E_FAIL.
  EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"-", 0, S_OK}));
}

}  // namespace
}  // namespace zv::test
