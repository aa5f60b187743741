// What root's readers that have stopped reading cost the host while a standard user keeps them
// busy, and once they have gone.
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using BacklogTest = SystemTest;

// Each reader used to keep two more copies of each push's subject beside the push, uncounted, and
// the readers of a channel had no bound together.
TEST_F(BacklogTest, RootsStoppedReadersOfTheStoreCostTheHostABoundedAmountAndNothingOnceGone) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps what is freed, by design";
#endif
  constexpr int kReaders = 16;
  constexpr int kThreads = 8;
  constexpr int kRounds = 600;  // On each thread: more names than the readers' bounds hold.
  constexpr std::size_t kNameSize = 255;
  StartHost();
  Json({"get", "3"});
  const long idle = host_->ResidentKib();

  auto readers = std::make_unique<Process>(
      Words{Program("ipc_peer"), "subscribe", std::to_string(kReaders), "kqSetMgr", "all"});
  ASSERT_EQ(readers->ReadLine(), "ready") << readers->Errors();
  Process attacker(AsStandardUser({Program("ipc_peer"), "names", std::to_string(kThreads),
                                   std::to_string(kRounds), std::to_string(kNameSize)}));
  ASSERT_EQ(attacker.ReadLine(), "ready") << attacker.Errors();
  const long busy = host_->ResidentKib();
  EXPECT_LT(busy, 4 * idle) << "resident " << busy << " KiB, idle " << idle << " KiB";

  readers.reset();
  long gone = 0;
  EXPECT_TRUE(Eventually([&] { return (gone = host_->ResidentKib()) < 2 * idle; }))
      << "resident " << gone << " KiB once the readers went, idle " << idle << " KiB";
  attacker.CloseInput();
  EXPECT_EQ(attacker.Wait(), 0) << attacker.Errors();
}

}  // namespace
}  // namespace zv::test
