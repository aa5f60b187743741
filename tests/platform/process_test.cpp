#include "platform/os/process.h"

#include <fcntl.h>
#include <sys/wait.h>

#include "platform/os/console.h"
#include "tests/support/basics.h"
#include "tests/support/process.h"

namespace zv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// What the program prints, once it has ended.
std::string OutputOf(const os::Launch& launch) {
  testing::internal::CaptureStdout();
  os::Process process;
  const bool ended = process.Start(launch) == S_OK && process.ended().Wait(kPatience);
  const std::string output = testing::internal::GetCapturedStdout();
  return ended ? output : "it did not run";
}

TEST(ProcessTest, SplitsOnlyAtBlanksOutsideQuotes) {
  EXPECT_THAT(os::SplitCommandLine(u" a\t\"b c\"d \"\" C:\\x\\ 'e \"f "),
              ElementsAre(u"a", u"b cd", u"", u"C:\\x\\", u"'e", u"f "));
}

TEST(ProcessTest, AChildInheritsNeitherBlockedSignalsNorFilesAndLeavesNoZombie) {
  os::DeferStopSignals();
  const os::Descriptor inheritable(open("/dev/zero", O_RDONLY));
  EXPECT_EQ(OutputOf({u"grep", {u"SigBlk", u"/proc/self/status"}}), "SigBlk:\t0000000000000000\n");
  EXPECT_THAT(OutputOf({u"ls", {u"-l", u"/proc/self/fd"}}),
              testing::AllOf(HasSubstr("/dev/null"), testing::Not(HasSubstr("/dev/zero"))));

  os::Process missing;
  EXPECT_EQ(missing.Start({u"/no/such/program"}), E_FILE_NOT_FOUND);
  EXPECT_FALSE(missing);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(ProcessTest, OnlyTheChildChangesItsUser) {
  if (!CanSwitchUser()) GTEST_SKIP() << "only root can run as another user";
  EXPECT_EQ(OutputOf({.program = u"id", .arguments = {u"-G"}, .user = kStandardUser}), "65534\n");
  EXPECT_EQ(OutputOf({.program = u"id", .arguments = {u"-u"}, .user = kStandardUser}), "65534\n");
  EXPECT_EQ(OutputOf({u"id", {u"-u"}}), "0\n");
}

}  // namespace
}  // namespace zv::test
