// What connections that come and go cost the host, while they come and once they have gone.
#include <algorithm>
#include <chrono>

#include "tests/support/system_test.h"

namespace zv::test {
namespace {

class ConnectionChurnTest : public SystemTest {
 protected:
  // The median time of root's reading of an element, whole command and all.
  static std::chrono::duration<double, std::milli> MedianGet() {
    constexpr int kRuns = 15;
    using Watch = std::chrono::steady_clock;
    std::vector<Watch::duration> times;
    for (int run = 0; run < kRuns; ++run) {
      const auto start = Watch::now();
      EXPECT_THAT(Json({"get", "3"}), testing::HasSubstr(R"("id":3)"));
      times.push_back(Watch::now() - start);
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
  }
};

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

  Process attacker(AsStandardUser({Program("ipc_peer"), "rush", std::to_string(kThreads)}));
  ASSERT_EQ(attacker.ReadLine(), "ready") << attacker.Errors();
  const auto loaded = MedianGet();
  attacker.CloseInput();
  EXPECT_EQ(attacker.Wait(), 0);
  EXPECT_LT(loaded, 3 * idle) << "median " << loaded.count() << " ms, idle " << idle.count()
                              << " ms";
}

}  // namespace
}  // namespace zv::test
