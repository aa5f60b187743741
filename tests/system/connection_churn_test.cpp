// What connections that come and go cost the host once they have gone.
#include <fstream>

#include "tests/support/system_test.h"

namespace zv::test {
namespace {

long ResidentKib(int process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  long resident = 0;
  for (std::string word; status >> word;) {
    if (word == "VmRSS:") status >> resident;
  }
  return resident;
}

using ConnectionChurnTest = SystemTest;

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
  const long before = ResidentKib(host_->id());

  Process attacker(AsStandardUser({Program("ipc_peer"), "halves", std::to_string(kConnections)}));
  ASSERT_EQ(attacker.ReadLine(), "ready") << attacker.Errors();
  attacker.CloseInput();
  EXPECT_EQ(attacker.Wait(), 0);
  Json({"get", "3"});  // The host has taken every connection that came before.
  const long after = ResidentKib(host_->id());
  EXPECT_LT(after, 2 * before) << "resident " << after << " KiB, before " << before << " KiB";
}

}  // namespace
}  // namespace zv::test
