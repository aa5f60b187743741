// What connections that come and go cost the host, while they come and once they have gone.
#include <algorithm>
#include <chrono>
#include <optional>

#include "sdk/suite/ipc.h"

#include "tests/support/system_test.h"

namespace zv::test {
namespace {

class ConnectionChurnTest : public SystemTest {
 protected:
  // The median time of a reading of an element, whole command and all: root's, or the user's.
  static std::chrono::duration<double, std::milli> MedianGet(std::optional<unsigned> user = {}) {
    constexpr int kRuns = 15;
    using Watch = std::chrono::steady_clock;
    const Words get = CtlCommand({"--json", "get", "3"});
    std::vector<Watch::duration> times;
    for (int run = 0; run < kRuns; ++run) {
      const auto start = Watch::now();
      const Outcome outcome = RunToEnd(user ? AsStandardUser(get, *user) : get);
      EXPECT_THAT(outcome.output, testing::HasSubstr(R"("id":3)")) << outcome.errors;
      times.push_back(Watch::now() - start);
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
  }

  static std::unique_ptr<Process> Rush(int threads) {
    auto attacker = std::make_unique<Process>(
        AsStandardUser({Program("ipc_peer"), "rush", std::to_string(threads)}));
    EXPECT_EQ(attacker->ReadLine(), "ready") << attacker->Errors();
    return attacker;
  }
};

// His connections used to be closed unread once he had opened a hundred in a second, and his
// commands failed with the connection lost.
TEST_F(ConnectionChurnTest, AStandardUsersLoopOfCommandsIsNeverRefused) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
  constexpr int kRuns = 300;
  StartHost();
  int failed = 0;
  std::string first_failure;
  for (int run = 0; run < kRuns; ++run) {
    const Outcome outcome = RunToEnd(AsStandardUser(CtlCommand({"get", "3"})));
    if (outcome.status == 0) continue;
    if (failed++ == 0) first_failure = outcome.errors;
  }
  EXPECT_EQ(failed, 0) << "of " << kRuns << ", the first: " << first_failure;
}

// Over his budget he used to read that the connection was lost, or that the service was not there.
TEST_F(ConnectionChurnTest, AConnectionOverHisBudgetIsRefusedWithTheReason) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
  StartHost();
  Process idler(AsStandardUser(
      {Program("ipc_peer"), "idle", std::to_string(kMostConnectionsOfStandardUser)}));
  ASSERT_EQ(idler.ReadLine(), "ready") << idler.Errors();
  const Words commands[] = {{"get", "3"}, {"store", "get", "Suite\\AutoProtect", "State"}};
  for (const Words& command : commands) {
    const Outcome his = RunToEnd(AsStandardUser(CtlCommand(command)));
    EXPECT_EQ(his.status, 1) << command[0];
    EXPECT_THAT(his.errors, testing::HasSubstr(": too many connections of this user (at most 64) "
                                               "(0x80070047)\n"));
  }
  const Outcome other = RunToEnd(AsStandardUser(CtlCommand({"get", "3"}), kSecondStandardUser));
  EXPECT_EQ(other.status, 0) << other.errors;
}

// Each connection that goes with half a frame used to leave its memory with the frame's time-out
// for ten seconds, and the allocator kept what was freed.
TEST_F(ConnectionChurnTest, HalfFramesOfConnectionsThatWentCostNothingOnceTheyHaveGone) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps what is freed, by design";
#endif
  constexpr int kConnections = 100'000;
  StartHost();
  Json({"get", "3"});
  const long before = host_->ResidentKib();

  Process attacker(AsStandardUser({Program("ipc_peer"), "halves", std::to_string(kConnections)}));
  ASSERT_EQ(attacker.ReadLine(), "ready") << attacker.Errors();
  attacker.CloseInput();
  EXPECT_EQ(attacker.Wait(), 0);
  Json({"get", "3"});  // The host has taken every connection that came before.
  const long after = host_->ResidentKib();
  EXPECT_LT(after, 2 * before) << "resident " << after << " KiB, before " << before << " KiB";
}

// His connections used to fill the system's queue of clients not yet accepted, in which root's
// waited too, and tried again every 20 ms.
TEST_F(ConnectionChurnTest, RootIsServedAheadOfAStandardUsersChurnOfHalfFrames) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
  constexpr int kThreads = 8;
  StartHost();
  Json({"get", "3"});
  const auto idle = MedianGet();

  const auto attacker = Rush(kThreads);
  const auto loaded = MedianGet();
  attacker->CloseInput();
  EXPECT_EQ(attacker->Wait(), 0);
  EXPECT_LT(loaded, 3 * idle) << "median " << loaded.count() << " ms, idle " << idle.count()
                              << " ms";
}

// Every standard user comes in by the same door. Its queue used to hold thousands of the
// connections that one of them had opened and abandoned, and the other waited behind them all.
TEST_F(ConnectionChurnTest, AStandardUsersChurnCostsAnotherLittle) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
  constexpr int kThreads = 8;
  StartHost();
  Json({"get", "3"});
  const auto idle = MedianGet(kSecondStandardUser);

  const auto attacker = Rush(kThreads);
  const auto loaded = MedianGet(kSecondStandardUser);
  attacker->CloseInput();
  EXPECT_EQ(attacker->Wait(), 0);
  EXPECT_LT(loaded, 2 * idle) << "median " << loaded.count() << " ms, idle " << idle.count()
                              << " ms";
}

}  // namespace
}  // namespace zv::test
