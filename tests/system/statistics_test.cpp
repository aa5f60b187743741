#include <regex>

#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using testing::HasSubstr;

using StatisticsSystemTest = SystemTest;

// "4:7 5:3" for sections 4 and 5 with seven and three rows.
std::string Outline(const std::string& json) {
  std::string outline;
  const std::regex section(R"(\{"1":(\d),"3":"[^"]+","4":\[([^\]]*)\])");
  for (std::sregex_iterator i(json.begin(), json.end(), section), end; i != end; ++i) {
    const auto rows = std::ranges::count((*i)[2].str(), '-') / 4;  // Each has one GUID.
    outline += (outline.empty() ? "" : " ") + (*i)[1].str() + ":" + std::to_string(rows);
  }
  return outline;
}

TEST_F(StatisticsSystemTest, EachProductGetsItsOwnSections) {
  StartHost();
  const auto set_product = [](const char* type) {
    Json({"store", "set", "Zovalis\\Layout", "Product", type});
  };
  EXPECT_EQ(Outline(Json({"act", "243", "1002"})), "0:16 1:5 2:2 3:3");
  set_product("2");
  EXPECT_EQ(Outline(Json({"act", "243", "1002"})), "4:7 5:9 6:5");
  EXPECT_THAT(ErrorEvents(), testing::IsEmpty());

  // The smallest product asks for six categories fewer than its sections have.
  set_product("1");
  EXPECT_EQ(Outline(Json({"act", "243", "1002"})), "4:7 5:3");
  // Repeats within a second are counted in the next line of the same event, if any.
  EXPECT_THAT(ErrorEvents(),
              testing::AllOf(testing::SizeIs(testing::AllOf(testing::Ge(1u), testing::Le(6u))),
                             testing::Each(LoggedEvent{"-", 0, E_INVALIDARG, "101"})));

  Json({"store", "set", "Suite\\Statistics", "{AC4EA9BD-5075-45F3-853B-C9594BD6DFF6}", "12"});
  EXPECT_THAT(Ctl({"act", "243", "1002"}).output,
              HasSubstr("Risks resolved in the last 30 days: 12"));
  set_product("9");
  EXPECT_THAT(Ctl({"act", "243", "1002"}).errors, HasSubstr("0x8000FFFF"));
}

TEST_F(StatisticsSystemTest, AStandardUserReadsButDoesNotSwitch) {
  if (!CanSwitchUser()) GTEST_SKIP() << "only root can run as another user";
  StartHost();
  EXPECT_EQ(RunToEnd(AsStandardUser(CtlCommand({"act", "243", "1002"}))).status, 0);
  EXPECT_THAT(RunToEnd(AsStandardUser(CtlCommand({"act", "243", "1001", "1000=1"}))).errors,
              HasSubstr("0x80070005"));
  EXPECT_EQ(Json({"store", "get", "Suite\\Statistics", "Enabled"}), "1");
}

}  // namespace
}  // namespace zv::test
