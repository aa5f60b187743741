#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using testing::ElementsAre;

constexpr TextView kWebProtection = u"Suite\\WebProtection";
constexpr TextView kRegistration = u"Zovalis\\ElementRegistration\\WebProtection\\20030";
constexpr DWORD kSource = id::PhishingSource;

using AggExternalPropertyTest = ServiceTest;

TEST_F(AggExternalPropertyTest, MirrorsItsKeyByTypeAndPassesRequestsOn) {
  const auto item = Item(kSource, u"Phishing");
  EXPECT_EQ(item->GetDword(), 1u);
  Store(kWebProtection, u"1000", u"odd");
  EXPECT_TRUE(Becomes([&] { return item->GetValue(); }, Value(Text(u"odd"))));

  EXPECT_EQ(Apply(kSource, {{key::Value, 0u}}), S_OK);
  EXPECT_TRUE(Becomes([&] { return item->GetValue(); }, Value(0u)));
  EXPECT_EQ(Apply(kSource, {{key::Operation, op::Fix}}), S_OK);
  EXPECT_EQ(StoredDword(kWebProtection, u"1000"), 1u);
}

TEST_F(AggExternalPropertyTest, ExistsOnlyWhereTheDirectoryNamesAModule) {
  store().DeleteKey(kRegistration);
  EXPECT_FALSE(service().GetElement(kSource));
  EXPECT_TRUE(service().GetElement(id::BU_MigrationSource));
}

TEST_F(AggExternalPropertyTest, TriesAMissingModuleAgainAtEveryUse) {
  {
    const ClassSubstitute missing(u"zvFeatures.dll", kDataProviderClass,
                                  [](const Guid&, void**) { return rc::kPathNotFound; });
    EXPECT_EQ(Apply(kSource, {{key::Value, 0u}}), kNotHandled);
    EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"-", 0, HResultBitsOf(rc::kPathNotFound)}));
  }
  EXPECT_EQ(Item(kSource, u"Phishing")->GetDword(), 1u);
}

}  // namespace
}  // namespace zv::test
