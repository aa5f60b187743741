// What the programs say when they cannot do what they are asked: the real reason, in one line.
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using testing::MatchesRegex;

// As AsStandardUser, but without the right to read everywhere, which would take him into the root.
Words AsPlainStandardUser(Words command) {
  const std::string user = std::to_string(kStandardUser);
  command.insert(command.begin(), {"setpriv", "--reuid", user, "--regid", user, "--clear-groups"});
  return command;
}

std::string RootPath() { return os::NativePath(os::Root()); }

class FailureMessagesTest : public SystemTest {
 protected:
  void SetUp() override {
    if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
    StartHost();
  }
};

TEST_F(FailureMessagesTest, EachFailureSaysItsRealReason) {
  const std::string file = os::NativePath(root_.Path(u"a-file"));
  std::ofstream(file) << "x";
  Words many_ids{"get"};
  for (int id = 1; id <= 10000; ++id) many_ids.push_back(std::to_string(id));
  const auto close_the_root = [] { chmod(RootPath().c_str(), 0700); };
  const auto open_the_root = [] { chmod(RootPath().c_str(), 0755); };
  const std::string run = RootPath() + "/run";
  const auto close_run = [run] { chmod(run.c_str(), 0700); };
  const auto open_run = [run] { chmod(run.c_str(), 0755); };
  const std::string copy = os::NativePath(os::RegistryCopyFile());
  const auto hide_the_copy = [copy] { std::filesystem::rename(copy, copy + ".away"); };
  const auto bring_the_copy = [copy] { std::filesystem::rename(copy + ".away", copy); };
  const Words his_get_ap = AsStandardUser(CtlCommand({"--json", "get", "AP"}));
  const auto let_him_set = [&](bool allowed) {
    return [&, allowed] {
      ASSERT_EQ(Ctl({"set", "AllowNonAdmin", allowed ? "1" : "0"}).status, 0);
      ASSERT_TRUE(Eventually([&] {
        return (RunToEnd(his_get_ap).output.find(R"("1":1)") != std::string::npos) == allowed;
      }));
    };
  };
  const std::string link = os::NativePath(root_.Path(u"a-link"));
  std::filesystem::create_directory_symlink(RootPath(), link);
  const std::string crowded = os::NativePath(root_.Path(u"crowded"));
  std::filesystem::create_directories(crowded + "/run/kqSetMgr%full");
  const auto nothing = [] {};

  struct Case {
    const char* name;
    std::function<void()> before;
    Words command;
    std::string input;
    int status;
    std::string output;  // A pattern.
    std::string errors;
    std::function<void()> after;
  };
  const Case cases[] = {
      {"a root closed to him", close_the_root, AsPlainStandardUser(CtlCommand({"get", "3"})), "", 1,
       "", "zvctl: cannot reach the service of " + RootPath() + ": access denied (0x80070005)\n",
       open_the_root},
      {"a root that is a file",
       nothing,
       {"env", "ZV_ROOT=" + file, Program("zvctl"), "get", "3"},
       "",
       1,
       "",
       "zvctl: cannot reach the service of " + file + ": it is not a folder (0x8007010B)\n",
       nothing},
      {"a host's root that is a file",
       nothing,
       {"env", "ZV_ROOT=" + file, Program("zvhost")},
       "",
       1,
       "",
       "zvhost: cannot serve " + file + ": it is not a folder (0x8007010B)\n",
       nothing},
      {"his snooze that he may not write", nothing, AsStandardUser(CtlCommand({"snooze", "AP"})),
       "1\n", 1, "", "zvctl: cannot snooze element 3: not permitted (0x80004004)\n", nothing},
      {"his snooze that he may write, of a job that he may not", let_him_set(true),
       AsStandardUser(CtlCommand({"snooze", "AP"})), "1\n", 1, "",
       "zvctl: cannot snooze element 3: only a user with full rights can arm the job that ends it "
       "(0x80070005)\n",
       let_him_set(false)},
      {"more ids than a read takes", nothing, CtlCommand(many_ids), "", 1, "",
       "zvctl: cannot read the elements: too many ids (at most 9,999) (0x80070057)\n", nothing},
      {"a root that does not exist",
       nothing,
       {"env", "ZV_ROOT=" + file + "-not", Program("zvctl"), "get", "3"},
       "",
       1,
       "",
       "zvctl: cannot reach the service of " + file + "-not: it does not exist (0x80070003)\n",
       nothing},
      {"a folder of sockets closed to him", close_run,
       AsPlainStandardUser(CtlCommand({"get", "3"})), "", 1, "",
       "zvctl: cannot reach the service of " + RootPath() + ": " + run +
           ": access denied (0x80070005)\n",
       open_run},
      {"a command that does not exist", nothing, CtlCommand({"frob"}), "", 2, "",
       "zvctl: there is no command 'frob' (see --help)\n", nothing},
      {"a text for a number", nothing, CtlCommand({"set", "AP", "text:abc"}), "", 1, "",
       "zvctl: cannot set element 3: its value is a number, not a text (0x00000001)\n", nothing},
      {"an action type that it has not", nothing, CtlCommand({"act", "AP", "9"}), "", 1, "",
       "zvctl: action 9 of element 3: it has no action of type 9 (0x80004005)\n", nothing},
      {"his registry read without its copy", hide_the_copy,
       AsStandardUser(CtlCommand({"reg", "get", "HKLM\\SOFTWARE\\Zovalis\\Machine", "OsKind"})), "",
       1, "",
       "zvctl: cannot read the registry: the copy that standard users read is missing "
       "(0x80070002)\n",
       bring_the_copy},
      {"a host's root that is a symbolic link",
       nothing,
       {"env", "ZV_ROOT=" + link, Program("zvhost")},
       "",
       1,
       "",
       "zvhost: cannot use " + link + ": it is a symbolic link (0x80070005)\n",
       nothing},
      {"a folder in the place of a socket",
       nothing,
       {"env", "ZV_ROOT=" + crowded, Program("zvhost")},
       "",
       1,
       "",
       "zvhost: cannot start the settings service: a file that is not its socket is in its place "
       "(0x80070050)\n",
       nothing},
      {"the version", nothing, CtlCommand({"--version"}), "", 0, "zvctl [0-9]+(\\.[0-9]+)*\n", "",
       nothing},
  };
  for (const Case& failure : cases) {
    SCOPED_TRACE(failure.name);
    failure.before();
    const Outcome outcome = RunToEnd(failure.command, failure.input);
    failure.after();
    EXPECT_EQ(outcome.status, failure.status);
    EXPECT_THAT(outcome.output, MatchesRegex(failure.output));
    EXPECT_EQ(outcome.errors, failure.errors);
  }
  EXPECT_EQ(Json({"get", "AP"}).find(R"("1000":0)"), std::string::npos);
}

// A stopped host queues the connections and reads nothing. Each client gives up within seconds,
// and the host, woken, serves the next one.
TEST_F(FailureMessagesTest, AClientOfAStoppedHostSaysThatItDoesNotAnswer) {
  const std::pair<Words, std::string> commands[] = {
      {{"get", "3"}, "cannot read the elements"},
      {{"store", "get", "Suite\\AutoProtect", "State"}, "cannot get 'State' of Suite\\AutoProtect"},
  };
  host_->Signal(SIGSTOP);
  std::vector<std::pair<std::string, std::future<Outcome>>> running;
  for (const auto& [arguments, what] : commands) {
    for (const Words& command : {CtlCommand(arguments), AsStandardUser(CtlCommand(arguments))}) {
      running.emplace_back(what,
                           std::async(std::launch::async, [command] { return RunToEnd(command); }));
    }
  }
  // Woken only once every client has ended, or could not: then they end, and fail the test.
  std::vector<bool> ended_alone;
  ended_alone.reserve(running.size());
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (auto& [what, outcome] : running) {
    ended_alone.push_back(outcome.wait_until(deadline) == std::future_status::ready);
  }
  host_->Signal(SIGCONT);
  for (std::size_t i = 0; i < running.size(); ++i) {
    const auto& what = running[i].first;
    SCOPED_TRACE(what);
    const Outcome outcome = running[i].second.get();
    EXPECT_TRUE(ended_alone[i]);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "zvctl: " + what + ": the service does not answer (0x800705B4)\n");
  }
  EXPECT_EQ(Ctl({"store", "get", "Suite\\AutoProtect", "State"}).output, "102\n");
  EXPECT_TRUE(Shows("AP", R"("1000":1)"));
}

}  // namespace
}  // namespace zv::test
