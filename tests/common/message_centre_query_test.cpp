/*
 * Checks the answer of MessageCentreQuery for one view with nothing stored, with a stored count
 * and with the class behind it withheld.
 */
#include "src/common/message_centre_query.h"

#include "sdk/suite/message_centre.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using MessageCentreQueryTest = SuiteTest;

TEST_F(MessageCentreQueryTest, IsTrueUnlessTheViewIsKnownToHaveEntries) {
  constexpr Guid kView = "{300C45C0-ACA0-45DE-BEDA-83A7900F1617}"_guid;
  EXPECT_TRUE(MessageCentreQuery(kNullGuid, kView));
  Store(u"Suite\\MessageCentre", GuidToString(kView), 2u);
  EXPECT_FALSE(MessageCentreQuery(kNullGuid, kView));

  // The stored 2 still stands, so only the withheld class turns the answer back to true, and
  // exactly one error is logged.
  Withhold(kMessageCentreModule, kMessageCentreClass);
  EXPECT_TRUE(MessageCentreQuery(kNullGuid, kView));
  EXPECT_THAT(ErrorEvents(),
              testing::ElementsAre(LoggedEvent{"-", 0, HResultBitsOf(rc::kPathNotFound), "101"}));
}

}  // namespace
}  // namespace zv::test
