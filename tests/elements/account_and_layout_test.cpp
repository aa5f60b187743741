/*
 * Reads the online account and the product layout through service snapshots while the tests change
 * the stored values beneath them. Each reading goes through Fresh, which stops the service first,
 * so a value has to be stored before the call that should see it.
 */
#include "src/common/zv_version.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

class AccountAndLayoutTest : public ServiceTest {
 protected:
  // Both elements read once, so each reading needs a new service.
  PropertyBag Fresh(DWORD id) {
    StopService();
    return Snapshot(id, user_class::Standard);
  }
};

TEST_F(AccountAndLayoutTest, TheAccountIsNestedForTheClient) {
  // With no account stored, the value is present as an empty bag.
  EXPECT_EQ(Fresh(id::OnlineAccount).Get<PropertyBag>(key::Value), PropertyBag());
  Store(u"Suite\\OnlineAccount", u"Account", Text(u"ann@example.test"));
  const PropertyBag record{{2001, StringObject{u"ann@example.test"}}};
  // The record sits one level down, under key 229 of the bag that is itself the value.
  EXPECT_EQ(Fresh(id::OnlineAccount).Get<PropertyBag>(key::Value), (PropertyBag{{229, record}}));
}

TEST_F(AccountAndLayoutTest, TheLayoutNamesTheProductAndNeedsAnAddressForAnOffer) {
  constexpr TextView kPartner = u"Dynamic\\Zovalis\\PartnerLayout";
  PropertyBag layout = Fresh(id::ProductLayout);
  EXPECT_EQ(layout.GetDword(2001), 3u);
  EXPECT_EQ(layout.Get<StringObject>(2002), StringObject{GetBrandName()});
  EXPECT_EQ(layout.Get<StringObject>(2007), StringObject{});

  Store(u"Dynamic\\Zovalis\\InstallOptions", u"ProductNameCED", Text(u"Partner Edition"));
  // Enabling the offer without an address leaves 2006 at 0 and drops 2007, which was an empty
  // string before; the address stored below turns 2006 to 1.
  Store(kPartner, u"PartnerOfferEnabled", 1u);
  layout = Fresh(id::ProductLayout);
  EXPECT_EQ(layout.Get<StringObject>(2002), StringObject{u"Partner Edition"});
  EXPECT_EQ(layout.GetDword(2006), 0u);
  EXPECT_FALSE(layout.Contains(2007));

  Store(kPartner, u"PartnerOfferURL", Text(u"https://offer.test/"));
  layout = Fresh(id::ProductLayout);
  EXPECT_EQ(layout.GetDword(2006), 1u);
  EXPECT_EQ(layout.Get<StringObject>(2007), StringObject{u"https://offer.test/"});
}

}  // namespace
}  // namespace zv::test
