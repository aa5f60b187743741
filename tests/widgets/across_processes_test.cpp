#include <filesystem>

#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"
#include "tests/support/system_test.h"
#include "tests/widgets/online_service.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

class WidgetProcessesTest : public SystemTest {
 protected:
  WidgetProcessesTest() {
    setenv("ZV_TRACE", "verbose", 1);
    StartHost();
    UsePath(228);
  }

  // Under a new path, the server's count shows all the traffic from here on.
  void UsePath(DWORD path) {
    Json({"store", "set", "Suite\\QorWidgets\\228", "BaseURL", "text:" + server_.BaseUrl(path)});
  }

  static Words Login(bool wait) {
    Words words{"--json", "act", "228", "1003", std::string("0=text:") + kUser, "1=text:-"};
    if (wait) words.insert(words.begin() + 2, "--wait");
    return CtlCommand(words);
  }

  // Its output. Its trace is kept.
  std::string Run(const Words& command, const std::string& password) {
    const Outcome outcome = RunToEnd(command, password + "\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    trace_ += outcome.errors;
    return outcome.output;
  }

  OnlineService server_{root_, OnlineService::Security::kTrusted};
  std::string trace_;
};

TEST_F(WidgetProcessesTest, OnlyTheSamePasswordOpensTheCachedSummary) {
  EXPECT_THAT(Run(Login(true), kPassword),
              AllOf(HasSubstr("Private Bob"), HasSubstr(R"("2002":1)")));
  UsePath(1);
  EXPECT_EQ(Run(Login(false), kPassword), "{\"2002\":1}\n");
  EXPECT_EQ(server_.Count("/1/"), 0);
  EXPECT_THAT(Run(Login(true), "other"), AllOf(Not(HasSubstr("Bob")), HasSubstr(R"("2002":-1)")));
  EXPECT_THAT(trace_ + host_->Errors(), Not(testing::ContainsRegex("c0rrect|secret")));
}

TEST_F(WidgetProcessesTest, AnotherUserCannotOpenItEvenWithACopyOfEveryFile) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
  Run(Login(true), kPassword);
  const fs::path data = os::NativePath(os::UserDataFolder());
  fs::rename(data / "QorWidgets/kinwatch/S-1-22-1-0.dat",
             data / "QorWidgets/kinwatch/S-1-22-1-65534.dat");
  ASSERT_EQ(RunToEnd({"chown", "-R", std::to_string(kStandardUser), data.parent_path()}).status, 0);
  server_.Respond("/228/summary", 404);
  EXPECT_THAT(Run(AsStandardUser(Login(true)), kPassword),
              AllOf(Not(HasSubstr("Bob")), HasSubstr(R"("2002":-2)")));
  EXPECT_THAT(trace_, HasSubstr("65534.dat: 0x80071771"));
}

TEST_F(WidgetProcessesTest, TheLockOutCountsAcrossProcesses) {
  for (int i = 1; i < 5; ++i) EXPECT_THAT(Run(Login(true), "wrong"), HasSubstr(R"("2002":-1)"));
  EXPECT_THAT(Run(Login(true), "wrong"), HasSubstr(R"("2002":-5)"));
  UsePath(1);
  EXPECT_EQ(Run(Login(false), kPassword), "{\"2002\":-5}\n");
  EXPECT_EQ(server_.Count("/1/"), 0);
}

TEST_F(WidgetProcessesTest, TheHostLoadsNeitherHttpNorCryptography) {
  Run(Login(true), kPassword);
  std::string maps;
  ASSERT_EQ(os::ReadFile(Concat(u"/proc/", host_->id(), u"/maps"), maps), S_OK);
  EXPECT_THAT(maps, Not(testing::ContainsRegex("libcurl|libcrypto")));
}

}  // namespace
}  // namespace zv::test
