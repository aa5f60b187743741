// A root keeps what it holds from one host to the next, and gets the defaults that came after it
// was made.
#include "platform/kq/paths.h"
#include "platform/os/installation.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/suite/settings.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr TextView kDailyJob = u"Suite\\Jobs\\{D93C3AF1-28D9-4A95-BA01-15DD24C06767}";
constexpr TextView kTempJob = u"Suite\\Jobs\\{514497FA-123A-4AB3-A297-1F04CC38D1AD}";
constexpr TextView kPaths = u"HKLM\\SOFTWARE\\Zovalis\\Paths";
constexpr TextView kDefinitions = u"Suite\\Definitions";

// Whether the root was made before the host kept a record of the defaults that it gave.
class RootDefaultsTest : public SystemTest, public testing::WithParamInterface<bool> {
 protected:
  // Changes a tree of the root while no host serves it.
  static void Edit(const Text& file, const std::vector<os::KeyEdit>& edits) {
    std::unique_ptr<os::KeyTree> tree;
    ASSERT_EQ(os::KeyTree::Open(file, tree), S_OK);
    ASSERT_EQ(tree->Apply(edits), S_OK);
  }

  static Text InRegistry(TextView key) { return os::RegKey::Parse(key)->tree_path(); }

  static std::string Get(const char* tree, TextView key, const char* name) {
    return Ctl({"--json", tree, "get", ToUtf8(key), name}).output;
  }
};

// A root made before the daily job was among the defaults has no record of them; one made since
// has, and what it has lost since it was given stays lost.
TEST_P(RootDefaultsTest, AStartGivesWhatTheRootNeverHadAndKeepsWhatItHolds) {
  using Kind = os::KeyEdit::Kind;
  const bool made_before = GetParam();
  StartHost();
  StopHost();
  const Text store = *ExpandPathToken(kSettingsDatabase);
  std::vector<os::KeyEdit> store_edits{
      {Kind::kDeleteKey, Text(kDailyJob), {}, {}},
      {Kind::kDeleteValue, Text(kDefinitions), u"Date", {}},
      {Kind::kSetValue, Text(kTempJob), u"Enabled", 0u},
  };
  std::vector<os::KeyEdit> registry_edits{
      {Kind::kDeleteValue, InRegistry(kPaths), u"HevaDir", {}},
      {Kind::kSetValue, InRegistry(kPaths), u"IDSDefsInterfaceDll", Text(u"missing.dll")},
  };
  if (made_before) {
    store_edits.push_back({Kind::kDeleteKey, u"Zovalis\\Defaults", {}, {}});
    registry_edits.push_back(
        {Kind::kDeleteKey, InRegistry(u"HKLM\\SOFTWARE\\Zovalis\\Defaults"), {}, {}});
  }
  Edit(store, store_edits);
  Edit(os::RegistryFile(), registry_edits);

  StartHost();
  EXPECT_EQ(Get("store", kDailyJob, "Name"), made_before ? "\"ServiceNotify\"\n" : "");
  EXPECT_EQ(Get("store", kDailyJob, "Trigger2"), made_before ? "1\n" : "");
  EXPECT_EQ(Get("store", kDefinitions, "Date").empty(), !made_before);
  EXPECT_EQ(Get("reg", kPaths, "HevaDir").empty(), !made_before);
  EXPECT_EQ(Get("store", kTempJob, "Enabled"), "0\n");
  EXPECT_EQ(Get("reg", kPaths, "IDSDefsInterfaceDll"), "\"missing.dll\"\n");
  const auto says_given = HasSubstr("new defaults");
  if (made_before) {
    EXPECT_THAT(host_->Errors(), says_given);
  }

  // Once given, a default is not given again.
  StopHost();
  Edit(store, {{Kind::kDeleteKey, Text(kDailyJob), {}, {}}});
  StartHost();
  EXPECT_EQ(Get("store", kDailyJob, "Name"), "");
  EXPECT_THAT(host_->Errors(), Not(says_given));
}

INSTANTIATE_TEST_SUITE_P(Roots, RootDefaultsTest, testing::Bool(), [](const auto& info) {
  return info.param ? "MadeBefore" : "GivenTheDefaults";
});

}  // namespace
}  // namespace zv::test
