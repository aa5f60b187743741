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

// The README's example says when it has lost the service, and shows the status again once the
// service is back, although the module's connection never reopens.
TEST_F(FollowingTest, TheReadmesExampleShowsTheStatusAgainAfterARestart) {
  StartHost();
  Process example({Program("follow_element")});
  ASSERT_EQ(example.ReadLine(), "status 1");

  KillHost();
  EXPECT_EQ(LastLineOf(example, "unreachable"), "the service is unreachable");
  StartHost();
  EXPECT_EQ(Ctl({"set", "AP", "0"}).status, 0);
  EXPECT_EQ(LastLineOf(example, "status 3"), "status 3");
  example.CloseInput();
  EXPECT_EQ(example.Wait(), 0) << example.Errors();
}

// A standard user whose own readers, stopped, hold more than his budget allows, while his watch is
// stopped too: the host may let go of the watch as well, which then says so, reads afresh and
// follows on.
TEST_F(FollowingTest, AStandardUsersWatchThatTheHostLetsGoSaysSoAndCatchesUp) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
  // Settings that take a text, each pushed to every reader.
  constexpr char kSettings[] =
      "34,35,36,38,43,45,46,51,65,77,104,108,122,123,163,179,180,183,184,186,187,188,189,190,191,"
      "192,193,194,195,196,197,219,225,231,232,235,236,237,238,241,244,245,246,247,250";
  constexpr int kReaders = 40;
  constexpr int kTexts = 3;
  constexpr std::size_t kTextSize = 4000;
  StartHost();
  Process readers(AsStandardUser(
      {Program("ipc_peer"), "subscribe", std::to_string(kReaders), "_zvDataPrComm_", "all"}));
  ASSERT_EQ(readers.ReadLine(), "ready") << readers.Errors();
  Process watcher(AsStandardUser(CtlCommand({"--json", "watch", "108"})));
  ASSERT_THAT(watcher.ReadLine(), Optional(HasSubstr(R"("id":108)")));

  watcher.Signal(SIGSTOP);
  Process writer(
      {Program("ipc_peer"), "texts", kSettings, std::to_string(kTexts), std::to_string(kTextSize)});
  ASSERT_EQ(writer.ReadLine(), "0x00000000") << writer.Errors();
  watcher.Signal(SIGCONT);
  Json({"set", "108", "text:one more"});
  Json({"set", "108", "text:newest"});
  EXPECT_THAT(LastLineOf(watcher, R"("1000":"newest")"), HasSubstr(R"("1000":"newest")"));
  const std::string errors = watcher.Errors();
  EXPECT_TRUE(errors.empty() || errors == "zvctl: lost track of the changes; reading afresh\n")
      << errors;
  readers.CloseInput();
}

// The first read after the service's return fails, since another program of his holds his
// connections: the watch says so once, with that reason rather than the module's, and reads again
// until it can.
TEST_F(FollowingTest, AWatchWhoseFirstReadAfterARestartFailsReadsAgainUntilItCan) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
  constexpr int kHeld = 63;  // Of his 64: the watch's own connection to the service takes the last.
  StartHost();
  Process watcher(AsStandardUser(CtlCommand({"--json", "watch", "3"})));
  ASSERT_THAT(watcher.ReadLine(), Optional(HasSubstr(R"("1000":1)")));
  KillHost();
  ASSERT_TRUE(
      Eventually([&] { return watcher.Errors().find("not running") != std::string::npos; }));

  watcher.Signal(SIGSTOP);
  StartHost();
  Process holder(AsStandardUser({Program("ipc_peer"), "idle", std::to_string(kHeld)}));
  ASSERT_EQ(holder.ReadLine(), "ready") << holder.Errors();
  EXPECT_EQ(Ctl({"set", "3", "0"}).status, 0);
  watcher.Signal(SIGCONT);
  ASSERT_TRUE(
      Eventually([&] { return watcher.Errors().find("trying again") != std::string::npos; }));
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0) << holder.Errors();
  EXPECT_THAT(LastLineOf(watcher, R"("1000":0)"), HasSubstr(R"("1000":0)"));
  EXPECT_TRUE(Eventually([&] { return watcher.Errors().ends_with("restarted\n"); }));

  watcher.Signal(SIGINT);
  EXPECT_EQ(watcher.Wait(), 0);
  const std::string errors = watcher.Errors();
  EXPECT_THAT(errors, testing::MatchesRegex("zvctl: the service is not running; waiting for it\n"
                                            "zvctl: cannot read the elements: too many "
                                            "connections of this user \\(at most 64\\) "
                                            "\\(0x80070047\\); trying again\n"
                                            "zvctl: the service restarted\n"));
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
