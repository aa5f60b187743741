#include <filesystem>

#include "apps/common/modules.h"
#include "platform/kq/paths.h"
#include "platform/os/machine.h"
#include "platform/os/registry.h"
#include "src/common/siblings.h"
#include "src/common/zv_settings_helper.h"
#include "src/common/zv_version.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;
using Missing = zvSettingsHelper::Missing;
using CommonTest = SuiteTest;

constexpr Duration kNoWait = zvSettingsHelper::kNoWait;

void SetToken(TextView token, const Text& value) {
  ASSERT_EQ(os::RegKey(os::Hive::kLocalMachine, kPathTokenKey).Set(token, value), S_OK);
}

TEST_F(CommonTest, AVerifiedLoaderRefusesWhatOthersCanWriteUnlessThereIsNoVerifier) {
  const Text copy = root_.Path(u"copy.dll");
  fs::copy_file(os::NativePath(apps::ModulePath(u"sarvik.dll")), os::NativePath(copy));
  fs::permissions(os::NativePath(copy), fs::perms::group_write, fs::perm_options::add);

  EXPECT_EQ(VerifiedModuleLoader().Load(copy), rc::kBadFormat);
  EXPECT_EQ(VerifiedModuleLoader().Load(root_.Path(u"missing.dll")), rc::kPathNotFound);
  EXPECT_EQ(ModuleLoader().Load(apps::ModulePath(u"kqL100U.dll")), rc::kProcedureNotFound);
  SetToken(u"SHAREDDIR", root_.Path(u"empty"));
  EXPECT_EQ(VerifiedModuleLoader().Load(copy), rc::kOk);
}

TEST_F(CommonTest, APathBeyond260CharactersIsRefused) {
  Ref<IDataProvider> provider;
  SetToken(u"INSTALLDIR", Text(250, u'a'));
  EXPECT_EQ(CreateDataProviderObject(provider), rc::kBadFormat);
  SetToken(u"INSTALLDIR", Text(261, u'a'));
  EXPECT_EQ(CreateDataProviderObject(provider), rc::kPathNotFound);
}

TEST_F(CommonTest, TheHelperSucceedsOnlyWithAnOpenKey) {
  zvSettingsHelper settings;
  EXPECT_EQ(settings.OpenKey(kNoWait, u"New\\Key", Missing::kFail), E_FAIL);
  EXPECT_EQ(settings.OpenKey(kNoWait, u"New\\Key", Missing::kFail), E_FAIL);
  DWORD value = 7;
  EXPECT_EQ(settings.GetDword(u"A", value), S_OK);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(settings.SetDword(u"A", 1), E_FAIL);
  EXPECT_EQ(settings.SetString(u"A", u"x"), E_FAIL);
  EXPECT_EQ(settings.SetStringObject(u"A", {}), E_FAIL);

  ASSERT_EQ(settings.OpenKey(kNoWait, u"new\\key", Missing::kCreate), S_OK);
  EXPECT_EQ(settings.SetString(u"Long", Text(1000, u'x')), S_OK);
  EXPECT_EQ(Stored(u"New\\Key", u"Long"), os::KeyValue(Text(1000, u'x')));
  EXPECT_EQ(settings.GetDword(u"A", value), E_FAIL);
  EXPECT_EQ(settings.last_result(), rc::kNotFound);
}

TEST_F(CommonTest, WaitingForTheServiceTakes31StepsForThirtySeconds) {
  host_.Stop();
  os::ManualClock clock;
  clock.SkipWaits(1000ms);
  EXPECT_FALSE(WaitForSettingsService(0ms, nullptr));
  EXPECT_EQ(zvSettingsHelper().OpenKey(30000ms, u"A", Missing::kCreate), E_FAIL);
  EXPECT_EQ(clock.skipped_waits(), 31);
}

TEST_F(CommonTest, ProductFactsFollowTheProductType) {
  const std::pair<DWORD, TextView> codes[] = {
      {1, u"TAV2011"}, {2, u"TZV2011"}, {3, u"T360v4"}, {7, u"QOR2011"}};
  for (const auto& [type, code] : codes) {
    Store(u"Zovalis\\Layout", u"Product", type);
    EXPECT_EQ(GatherProductInfo().product_code, code);
  }
  EXPECT_EQ(GetBrandName(), u"Zovalis Security");

  const os::RegKey product(os::Hive::kLocalMachine, GetProductRegistryKey());
  product.DeleteValue(u"PRODUCTVERSION");
  EXPECT_EQ(GetMajorVersion(), 0u);
  product.Set(u"PRODUCTVERSION", Text(u"4.12b.0.9"));
  EXPECT_EQ(std::pair(GetMajorVersion(), GetMinorVersion()), std::pair(4u, 12u));
}

TEST_F(CommonTest, InSafeModeTheProductTypeComesFromTheStoresFile) {
  host_.Stop();
  EXPECT_EQ(GatherProductInfo().type, ProductType::kUnknown);
  os::RegKey(os::Hive::kLocalMachine, os::kMachineKey).Set(u"SafeMode", 1u);
  EXPECT_EQ(GatherProductInfo().type, ProductType::kAllInOne);
}

}  // namespace
}  // namespace zv::test
