#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "platform/os/installation.h"
#include "platform/os/text.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;

class RootFoldersTest : public SystemTest {
 protected:
  RootFoldersTest() {
    // Like /tmp: anyone may make a folder here.
    fs::create_directory(Native(u"shared"));
    fs::permissions(Native(u"shared"), fs::perms{01777});
    fs::create_directory(Native(u"target"));
    fs::permissions(Native(u"target"), fs::perms{0755});
  }

  std::string Native(TextView name) const { return ToUtf8(root_.Path(name)); }

  // Runs the command as the standard user, or as this one when that cannot be.
  static void RunAsAttacker(const Words& command) {
    const Outcome outcome = RunToEnd(CanSwitchUser() ? AsStandardUser(command) : command);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
  }

  // A host that does start is stopped at once.
  static Outcome Serve(const std::string& root) {
    Process host({Program("zvhost"), "--root", root});
    const std::optional<std::string> ready = host.ReadLine();
    if (ready) host.Signal(SIGTERM);
    return {host.Wait(), ready.value_or(""), host.Errors()};
  }

  static unsigned ModeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
  }
};

TEST_F(RootFoldersTest, AHostRefusesFoldersThatOthersMadeOrCanChange) {
  const std::string target = Native(u"target");
  const auto given_away = [](const std::string& folder) {
    fs::create_directories(folder);
    ASSERT_EQ(chown(folder.c_str(), kStandardUser, -1), 0);
  };
  struct Case {
    const char* root;
    std::function<void(const std::string& root)> prepare;
    std::string refused;  // Below the root.
    const char* reason;
    bool needs_another_user;
  };
  const Case cases[] = {
      {"shared/planted",
       [&](const std::string& root) {
         RunAsAttacker({"mkdir", "-p", root + "/run"});
         RunAsAttacker({"ln", "-s", target, root + "/run/users"});
       },
       "", "another user owns it", true},
      {"linked",
       [&](const std::string& root) {
         fs::create_directories(root + "/run");
         fs::create_directory_symlink(target, root + "/run/users");
       },
       "/run/users", "it is a symbolic link", false},
      {"open",
       [](const std::string& root) {
         fs::create_directory(root);
         fs::permissions(root, fs::perms{0777});
       },
       "", "others can write it", false},
      {"run", [&](const std::string& root) { given_away(root + "/run"); }, "/run",
       "another user owns it", true},
      {"store", [&](const std::string& root) { given_away(root + "/kqSetMgr"); }, "/kqSetMgr",
       "another user owns it", true},
  };
  for (const Case& tried : cases) {
    if (tried.needs_another_user && !CanSwitchUser()) continue;
    const std::string root = Native(FromUtf8(tried.root));
    tried.prepare(root);
    const Outcome outcome = Serve(root);
    EXPECT_EQ(outcome.status, 1) << tried.root;
    EXPECT_EQ(outcome.errors, "zvhost: cannot use " + root + tried.refused + ": " + tried.reason +
                                  " (0x80070005)\n");
  }
  EXPECT_EQ(ModeOf(target), 0755u);
  EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(RootFoldersTest, TheUsersFolderIsForEveryoneAndStaysSo) {
  StartHost();
  StopHost();
  const std::string users = ToUtf8(os::Root()) + "/run/users";
  EXPECT_EQ(ModeOf(users), 01777u);
  // Anyone may make his own files in it; the host starts on it all the same.
  if (CanSwitchUser()) RunAsAttacker({"touch", users + "/65534-mine"});
  StartHost();
  EXPECT_EQ(Ctl({"set", "131", "9"}).status, 0);
}

}  // namespace
}  // namespace zv::test
