// What a user interface that follows elements sees when it falls behind, and when the service goes
// and comes back: never an old value for good.
#include <csignal>
#include <thread>

#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using testing::HasSubstr;
using testing::Optional;

using FollowingTest = SystemTest;

// The last line that came, once no more comes for a moment.
std::string LastLineOf(Process& process, const std::string& wanted) {
  std::string last;
  while (const auto line = process.ReadLine()) {
    last = *line;
    if (last.find(wanted) != std::string::npos) break;
  }
  return last;
}

TEST_F(FollowingTest, AWatcherStoppedWhileManyWritesGoByCatchesUpWithTheNewest) {
  constexpr int kWrites = 600;
  constexpr std::size_t kTextSize = 4000;
  StartHost();
  Process watcher(CtlCommand({"--json", "watch", "108"}));
  ASSERT_THAT(watcher.ReadLine(), Optional(HasSubstr(R"("id":108)")));

  watcher.Signal(SIGSTOP);
  Process writer(
      {Program("ipc_peer"), "texts", "108", std::to_string(kWrites), std::to_string(kTextSize)});
  ASSERT_EQ(writer.ReadLine(), "0x00000000") << writer.Errors();
  watcher.Signal(SIGCONT);
  const std::string newest = R"("1000":")" + std::to_string(kWrites) + ":";
  EXPECT_THAT(LastLineOf(watcher, newest), HasSubstr(newest));
  EXPECT_EQ(watcher.Errors(), "");
}

TEST_F(FollowingTest, AWatcherFollowsTheServiceAcrossARestart) {
  StartHost();
  Process watcher(CtlCommand({"--json", "watch", "3"}));
  ASSERT_THAT(watcher.ReadLine(), Optional(HasSubstr(R"("1000":1)")));

  KillHost();
  EXPECT_TRUE(
      Eventually([&] { return watcher.Errors().find("not running") != std::string::npos; }));
  StartHost();
  EXPECT_THAT(watcher.ReadLine(), Optional(HasSubstr(R"("1000":1)")));
  EXPECT_TRUE(Eventually([&] { return watcher.Errors().find("restarted") != std::string::npos; }));
  EXPECT_EQ(Ctl({"set", "3", "0"}).status, 0);
  EXPECT_THAT(watcher.ReadLine(), Optional(HasSubstr(R"("1000":0)")));

  watcher.Signal(SIGINT);
  EXPECT_EQ(watcher.Wait(), 0) << watcher.Errors();
  EXPECT_EQ(watcher.Errors(),
            "zvctl: the service is not running; waiting for it\nzvctl: the service restarted\n");
}

// A standard user's commits that change nothing, with long names, reach root neither as pushes nor
// as a disconnection: root's reader, stopped meanwhile, still gets what root wrote.
TEST_F(FollowingTest, AStandardUsersEmptyCommitsLeaveRootsStoppedReaderCurrent) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
  constexpr int kConnections = 6;
  constexpr std::size_t kNameSize = 16000;
  StartHost();
  Json({"store", "set", "Suite\\WebProtection", "1000", "100"});
  Process watcher(CtlCommand({"--json", "watch", "20000"}));
  ASSERT_THAT(watcher.ReadLine(), Optional(HasSubstr(R"("1000":100)")));

  Process attacker(AsStandardUser(
      {Program("ipc_peer"), "churn", std::to_string(kConnections), std::to_string(kNameSize)}));
  ASSERT_EQ(attacker.ReadLine(), "ready") << attacker.Errors();
  watcher.Signal(SIGSTOP);
  Json({"store", "set", "Suite\\WebProtection", "1000", "101"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  watcher.Signal(SIGCONT);
  EXPECT_THAT(LastLineOf(watcher, R"("1000":101)"), HasSubstr(R"("1000":101)"));
  attacker.CloseInput();
  EXPECT_EQ(attacker.Wait(), 0) << attacker.Errors();
}

}  // namespace
}  // namespace zv::test
