#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::Optional;

class MainRoadTest : public SystemTest {
 protected:
  // Every command says so in the same words, whatever the layers below it answer: that the root
  // has never been made, or that nothing serves it. But the registry is a file, which a root keeps
  // once it has been served.
  static void ExpectNotRunning(bool served_before = false) {
    const std::string message = "zvctl: cannot reach the service of " + ToUtf8(os::Root()) +
                                (served_before ? ": zvhost is not running (0x80040300)\n"
                                               : ": it does not exist (0x80070003)\n");
    for (const Words& command :
         {Words{"list"}, Words{"get", "3"}, Words{"set", "31", "1"}, Words{"act", "31", "5"},
          Words{"watch", "31"}, Words{"snooze", "3"}, Words{"store", "get", "A", "B"},
          Words{"reg", "get", "HKLM\\A", "B"}}) {
      if (served_before && command[0] == "reg") continue;
      const Outcome outcome = Ctl(command);
      EXPECT_EQ(outcome.status, 1) << command[0];
      EXPECT_EQ(outcome.errors, message) << command[0];
    }
  }
};

// A listening socket of the standard user's, where root's client would look for its service.
class Squatter {
 public:
  explicit Squatter(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("cannot make a pipe");
    id_ = fork();
    if (id_ == 0) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
      const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const bool listening =
          setgid(kStandardUser) == 0 && setuid(kStandardUser) == 0 &&
          bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
          listen(socket, SOMAXCONN) == 0;
      const char said = listening ? 'y' : 'n';
      (void)!write(ready[1], &said, 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char said = 'n';
    (void)!read(ready[0], &said, 1);
    close(ready[0]);
    if (said != 'y') throw std::runtime_error("cannot listen at " + path);
  }
  ~Squatter() {
    kill(id_, SIGKILL);
    waitpid(id_, nullptr, 0);
  }

 private:
  pid_t id_ = 0;
};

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

TEST_F(MainRoadTest, AHiddenLineStopsAtTheTextLimit) {
  StartHost();
  const Words set{"store", "set", "Some\\Key", "Secret", "text:-"};
  // Two bytes of UTF-8 each.
  std::string longest;
  for (int i = 0; i < 4096; ++i) longest += "\u00e9";
  EXPECT_EQ(Ctl(set, longest + "\n").status, 0);
  EXPECT_EQ(Json({"store", "get", "Some\\Key", "Secret"}), "\"" + longest + "\"");

  constexpr std::size_t kFlood = 64 << 20;
  for (const std::string& input : {std::string(4097, 'x') + "\n", std::string(kFlood, 'x')}) {
    const Outcome refused = Ctl(set, input);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.errors, "zvctl: text:- takes a line of at most 4096 characters\n");
  }
  EXPECT_EQ(Json({"store", "get", "Some\\Key", "Secret"}), "\"" + longest + "\"");
}

TEST_F(MainRoadTest, FailuresAreOneLineAndTheRightStatus) {
  const auto expect = [](const Words& words, int status, const char* reason) {
    const Outcome outcome = Ctl(words);
    EXPECT_EQ(outcome.status, status) << testing::PrintToString(words);
    EXPECT_THAT(outcome.errors, HasSubstr(reason));
    EXPECT_EQ(std::ranges::count(outcome.errors, '\n'), 1) << outcome.errors;
  };
  ExpectNotRunning();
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

TEST_F(MainRoadTest, NoHostIsNoHostBesideASquattedSocket) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
  StartHost();
  StopHost();
  const std::string users = ToUtf8(os::Root()) + "/run/users/0-";
  const Squatter elements(users + "_zvDataPrComm_");
  const Squatter store(users + "kqSetMgr");
  ExpectNotRunning(/*served_before=*/true);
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
