/*
 * Reads a handful of elements as a full-rights user and as a standard user and compares what the
 * two are shown, then checks that one setting closes the gap between them.
 */
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using SettingAndLinkTest = ServiceTest;

TEST_F(SettingAndLinkTest, RowsShowTheirValuesAndPermissions) {
  // Where a standard user may do less, the second bag is the first without some keys: 187 loses
  // keys 1 and 3, while 188 and 64 look the same to both.
  const struct {
    DWORD id;
    PropertyBag full_rights;
    PropertyBag standard;
  } cases[] = {
      {34, {{0, 34u}, {1, 1u}, {1000, 1u}, {1001, 1u}}, {{0, 34u}, {1000, 1u}, {1001, 1u}}},
      {187,
       {{0, 187u}, {1, 1u}, {3, 1u}, {1000, 1u}, {1001, 1u}, {2100, 8u}},
       {{0, 187u}, {1000, 1u}, {1001, 1u}, {2100, 8u}}},
      {188,
       {{0, 188u}, {1, 1u}, {1000, 2u}, {1001, 2u}},
       {{0, 188u}, {1, 1u}, {1000, 2u}, {1001, 2u}}},
      {24,
       {{0, 24u}, {3, 1u}, {4, 1u}, {2100, 0u}, {2101, 1014u}},
       {{0, 24u}, {3, 1u}, {2100, 0u}, {2101, 1014u}}},
      {64, {{0, 64u}, {3, 1u}, {2100, 0u}}, {{0, 64u}, {3, 1u}, {2100, 0u}}},
  };
  for (const auto& expected : cases) {
    EXPECT_EQ(Snapshot(expected.id, user_class::FullRights), expected.full_rights);
    EXPECT_EQ(Snapshot(expected.id, user_class::Standard), expected.standard);
  }
  EXPECT_EQ(Apply(24, {{key::Operation, op::Set}, {key::Value, 1u}}), E_NOTIMPL);
}

TEST_F(SettingAndLinkTest, StandardUsersGainTheSamePermissionsWhenAllowed) {
  // Taken before the setting changes, so that the standard user is measured against the rights as
  // they were.
  const PropertyBag full = Snapshot(id::TAS, user_class::FullRights);
  ASSERT_EQ(Set(id::AllowNonAdmin, 1u), S_OK);
  EXPECT_TRUE(Becomes([&] { return Snapshot(id::TAS, user_class::Standard); }, full));
}

}  // namespace
}  // namespace zv::test
