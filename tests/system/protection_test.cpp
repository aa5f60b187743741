#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using ProtectionTest = SystemTest;

TEST_F(ProtectionTest, TheFirewallIsWrittenAndFollowedAcrossProcesses) {
  StartHost();
  Json({"set", "216", "0"});
  EXPECT_EQ(Json({"store", "get", "Suite\\Firewall", "36"}), "0");
  Json({"store", "set", "Suite\\Firewall", "4", "2"});
  EXPECT_TRUE(Shows("1", R"("1000":0,"1001":1,"1002":3)"));
}

TEST_F(ProtectionTest, APortThatIsNoneIsRefused) {
  StartHost();
  const Outcome refused = Ctl({"set", "48", "65536"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.errors, testing::HasSubstr("0x80070057"));
  EXPECT_TRUE(Shows("48", R"("1000":31077)"));
}

TEST_F(ProtectionTest, AutoProtectBringsItsDependentsBackAfterARestart) {
  StartHost();
  Json({"set", "AP", "0"});
  KillHost();
  StartHost();
  for (const char* element : {"49", "182"}) EXPECT_TRUE(Shows(element, R"("1000":0)"));
  Json({"act", "AP", "1"});
  for (const char* element : {"3", "49", "182"}) EXPECT_TRUE(Shows(element, R"("1000":1)"));
}

// Which Windows it runs on the module finds out once, when the host loads it.
TEST_F(ProtectionTest, AutomaticUpdatesAreSwitchedOffAsOnTheWindowsOfTheStart) {
  const std::string settings =
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update";
  const auto switch_off = [&] {
    Ctl({"reg", "delete", settings, "AUState"});
    Json({"set", "WindowsUpdate", "0"});
    return Ctl({"reg", "get", settings, "AUState"}).output;
  };
  StartHost();
  Json({"reg", "set", "HKLM\\SOFTWARE\\Zovalis\\Machine", "OsGeneration", "0"});
  EXPECT_EQ(switch_off(), "");
  StopHost();
  StartHost();
  EXPECT_EQ(switch_off(), "7\n");
}

}  // namespace
}  // namespace zv::test
