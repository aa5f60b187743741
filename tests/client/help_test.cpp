#include <fcntl.h>
#include <unistd.h>

#include "platform/kq/paths.h"
#include "platform/os/machine.h"
#include "src/client/actions/qor_help_launcher.h"
#include "tests/client/action_test.h"
#include "tests/support/process.h"

namespace zv::test {
namespace {

class HelpTest : public ActionTest {
 protected:
  // Until the test ends, what the viewer prints goes to a file.
  HelpTest() {
    const std::string path = os::NativePath(output_);
    const os::Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600));
    dup2(file.get(), STDERR_FILENO);
  }
  ~HelpTest() override { dup2(errors_.get(), STDERR_FILENO); }

  std::string Shown(const QorHelpLauncher& launcher, int topic) {
    if (!launcher.ShowHelp(kNoWindow, topic)) return "nothing";
    std::string page;
    EXPECT_TRUE(
        Eventually([&] { return Succeeded(os::ReadFile(output_, page)) && !page.empty(); }));
    std::filesystem::resize_file(os::NativePath(output_), 0);
    return page;
  }

  const Text output_ = root_.Path(u"output");
  const os::Descriptor errors_{dup(STDERR_FILENO)};
};

// Root takes the viewer program and anyone else the module, so root has a standard user run it too.
TEST_F(HelpTest, ShowsTheTopicOrElseTheContents) {
  const QorHelpLauncher product;
  EXPECT_THAT(Shown(product, 351015), testing::StartsWith("Help: While the firewall is off"));
  EXPECT_THAT(Shown(product, 1), testing::StartsWith("Help: Contents"));
  EXPECT_THAT(Shown(product, 0), testing::StartsWith("Help: Contents"));

  os::RegKey(os::Hive::kLocalMachine, kPathTokenKey).Set(u"HELPDIR", root_.Path(u"help"));
  EXPECT_EQ(Shown(product, 1), "nothing");
  os::CreateDirectoryPath(root_.Path(u"help\\en"), os::Sharing::kReadable);
  os::WriteFile(root_.Path(u"help\\en\\TRTHelp.chm"), "1 = older", os::Sharing::kReadable);
  EXPECT_EQ(Shown(product, 1), "Help: older\n");
  EXPECT_EQ(Shown(QorHelpLauncher(u"Other.chm"), 1), "nothing");

  if (!CanSwitchUser()) return;
  os::RegKey(os::Hive::kLocalMachine, os::kMachineKey).Set(u"ShellUser", kNone);
  EXPECT_EQ(Shown(product, 1), "nothing");
  setenv("PATH", "/usr/bin:/bin", 1);
  const Outcome as_user =
      RunToEnd(AsStandardUser({Program("client_tests"), "--gtest_filter=HelpTest.*"}));
  EXPECT_EQ(as_user.status, 0) << as_user.output;
}

}  // namespace
}  // namespace zv::test
