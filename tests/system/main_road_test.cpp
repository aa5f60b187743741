#include <csignal>

#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::Optional;

using MainRoadTest = SystemTest;

TEST_F(MainRoadTest, AWriteReachesTheEngineAndAWatcherInAThirdProcess) {
  StartHost();
  Process watcher(CtlCommand({"--json", "watch", "31"}));
  EXPECT_EQ(watcher.ReadLine(), R"({"id":31,"data":{"0":31,"1":1,"1000":1,"1001":1}})");

  EXPECT_EQ(Ctl({"set", "APCache", "0"}).status, 0);
  EXPECT_EQ(Json({"store", "get", "Suite\\AutoProtect", "AP_Opt_UseCache"}), "0");
  EXPECT_THAT(watcher.ReadLine(), Optional(HasSubstr(R"("1000":0)")));

  Json({"store", "set", "suite\\autoprotect", "ap_opt_usecache", "7"});
  EXPECT_THAT(watcher.ReadLine(), Optional(HasSubstr(R"("1000":7)")));

  watcher.Signal(SIGINT);
  EXPECT_EQ(watcher.Wait(), 0) << watcher.Errors();
}

TEST_F(MainRoadTest, AcknowledgedWritesSurviveAKill) {
  StartHost();
  Json({"set", "34", "0"});
  Json({"store", "set", "Some\\Key", "When", "time:2026-01-31T08:00:00"});
  KillHost();
  StartHost();
  EXPECT_THAT(Json({"get", "34"}), HasSubstr(R"("1000":0)"));
  EXPECT_EQ(Json({"store", "get", "Some\\Key", "When"}), R"("2026-01-31T08:00:00")");
}

TEST_F(MainRoadTest, AStandardUserWritesOnlyWhatHeIsAllowed) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
  StartHost();
  const auto as_user = [](const Words& words) {
    return RunToEnd(AsStandardUser(CtlCommand(words)));
  };
  const std::string records = "Dynamic\\Zovalis\\Settings\\QorWidgets\\TessanAccount\\S-1-22-1-";

  EXPECT_EQ(as_user({"set", "34", "0"}).status, 1);
  EXPECT_EQ(as_user({"set", "188", "0"}).status, 0);
  EXPECT_EQ(as_user({"store", "set", records + "65534\\228", "Data_TTL", "5"}).status, 0);
  for (const Words& refused : {Words{"store", "set", "Suite\\AutoProtect", "State", "101"},
                               Words{"store", "set", records + "655340", "Data_TTL", "5"},
                               Words{"reg", "set", "HKLM\\SOFTWARE", "A", "1"}}) {
    const Outcome outcome = as_user(refused);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.errors, HasSubstr("0x80070005"));
  }

  const auto raw_write = [] {
    return RunToEnd(AsStandardUser({Program("ipc_peer"), "request", "34", "0"})).output;
  };
  EXPECT_EQ(raw_write(), "0x80070005 may not set\n");
  EXPECT_THAT(Json({"get", "34"}), HasSubstr(R"("1000":1)"));

  Json({"set", "AllowNonAdmin", "1"});
  EXPECT_TRUE(Becomes(raw_write, "0x00000000 may set\n"));
  EXPECT_EQ(as_user({"set", "34", "0"}).status, 0);
  EXPECT_TRUE(Shows("34", R"("1000":0)"));
}

TEST_F(MainRoadTest, TheProxyPasswordIsStoredButNeverShown) {
  setenv("ZV_TRACE", "verbose", 1);
  StartHost();
  std::string seen;
  for (const char* value : {"text:-", "31415926"}) {
    const Outcome set = Ctl({"set", "204", value}, "hunter2\n");
    EXPECT_EQ(set.status, 0);
    seen += set.errors;
    EXPECT_THAT(Json({"get", "204"}), HasSubstr(R"("1000":"")"));
    EXPECT_THAT(Json({"store", "get", "Connections\\Proxy\\HTTPS", "Password"}),
                testing::AnyOf(R"("hunter2")", "31415926"));
  }
  seen += host_->Errors();
  EXPECT_THAT(seen, HasSubstr("element 574 starts"));
  EXPECT_THAT(seen, Not(testing::ContainsRegex("hunter2|31415926")));
}

TEST_F(MainRoadTest, FailuresAreOneLineAndTheRightStatus) {
  const auto expect = [](const Words& words, int status, const char* reason) {
    const Outcome outcome = Ctl(words);
    EXPECT_EQ(outcome.status, status) << testing::PrintToString(words);
    EXPECT_THAT(outcome.errors, HasSubstr(reason));
    EXPECT_EQ(std::ranges::count(outcome.errors, '\n'), 1) << outcome.errors;
  };
  expect({"list"}, 1, "zvhost is not running");
  expect({"store", "get", "A", "B"}, 1, "zvhost is not running");
  StartHost();
  expect({"get", "498"}, 1, "not served");
  expect({"act", "31", "5"}, 1, "not handled");
  expect({"set", "24", "1"}, 1, "0x80004004");
  expect({"reg", "get", "HKLM\\Nowhere", ""}, 1, "not found");
  expect({"set", "31", "-"}, 2, "not a value");
  expect({"set", "31", "time:2026-02-30T08:00:00"}, 2, "not a value");
  expect({"get", "NoSuchName"}, 2, "no element named");
  expect({"reg", "get", "SOFTWARE", "A"}, 2, "HKLM");
  expect({"frobnicate"}, 2, "--help");
  EXPECT_EQ(Ctl({"--json", "get", "498"}).output, "{\"id\":498,\"data\":null}\n");
}

TEST_F(MainRoadTest, OneHostServesARootOfAnyLength) {
  const std::string root =
      os::NativePath(root_.Path(Concat(Text(200, u'a'), u"/", Text(200, u'b'))));
  StartHost({"--root", root});
  EXPECT_EQ(Ctl({"--root", root, "set", "131", "9"}).status, 0);

  const Outcome second = RunToEnd({Program("zvhost"), "--root", root});
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.errors, HasSubstr("another host"));
  EXPECT_THAT(Json({"--root", root, "get", "131"}), HasSubstr(R"("1000":9)"));
}

TEST_F(MainRoadTest, ADamagedStoreIsReportedAndLeftAlone) {
  StartHost();
  StopHost();
  const Text file = AppendPath(os::Root(), u"kqSetMgr/settings.dat");
  std::string sound;
  ASSERT_EQ(os::ReadFile(file, sound), S_OK);
  const std::size_t half = sound.size() / 2;
  for (const std::string& damaged : {std::string(), std::string(5000, 'x'), sound.substr(0, half),
                                     sound.substr(0, half) + std::string(half, 'x')}) {
    os::WriteFile(file, damaged, os::Sharing::kPrivate);
    const Outcome outcome = RunToEnd({Program("zvhost")});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.errors, HasSubstr("settings.dat: the file is damaged"));
    std::string after;
    os::ReadFile(file, after);
    EXPECT_TRUE(after == damaged);
  }
}

TEST_F(MainRoadTest, TheLoggerValuesTurnTheTraceOn) {
  StartHost();
  EXPECT_EQ(Ctl({"set", "131", "2"}).errors, "");
  const std::string logger = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Wmi\\GlobalLogger";
  const std::string provider = logger + "\\de9d37c1-427d-4a3a-bcd1-e26b26976366";
  Json({"reg", "set", logger, "Start", "1"});
  Json({"reg", "set", provider, "Level", "4"});
  EXPECT_EQ(Ctl({"set", "131", "3"}).errors, "");
  Json({"reg", "set", provider, "Flags", "1"});
  EXPECT_THAT(Ctl({"set", "131", "4"}).errors, HasSubstr("element 131: action 0"));
}

}  // namespace
}  // namespace zv::test
