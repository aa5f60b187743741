// What a standard user cannot do to everyone else: hold up the registry's writers, fill the disk
// through his records or the error-event log, or push root's lines out of that log.
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/common/modules.h"
#include "platform/kq/paths.h"
#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"
#include "platform/os/user.h"
#include "sdk/suite/settings.h"
#include "sdk/zvDataPr/element_ids.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::Each;
using testing::EndsWith;
using testing::HasSubstr;

constexpr char kOverTheLimit[] = "(0x80070718)";
constexpr char kAutoUpdateKey[] =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update";

// A standard user who holds a read lock on the whole of each file of the root that he can open, as
// a reader in a transaction does on what it reads, until it goes.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    int ready[2];
    int hold[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(hold[1]);
      char held = 0;
      if (setgroups(0, nullptr) != 0 || setgid(kStandardUser) != 0 || setuid(kStandardUser) != 0) {
        _exit(1);
      }
      for (const std::string& file : files) {
        const int opened = open(file.c_str(), O_RDONLY);
        struct flock everything {};
        everything.l_type = F_RDLCK;
        everything.l_whence = SEEK_SET;
        if (opened >= 0 && fcntl(opened, F_SETLK, &everything) == 0) ++held;
      }
      if (write(ready[1], &held, 1) == 1) {
        [[maybe_unused]] const auto ended = read(hold[0], &held, 1);
      }
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    release_ = hold[1];
    if (read(ready[0], &held_, 1) != 1) held_ = -1;
    close(ready[0]);
  }

  ~LockHolder() {
    close(release_);
    waitpid(child_, nullptr, 0);
  }

  int held() const { return held_; }

 private:
  pid_t child_ = 0;
  int release_ = -1;
  char held_ = 0;
};

std::vector<std::string> LinesOf(const Text& file) {
  std::vector<std::string> lines;
  std::ifstream log(os::NativePath(file));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

class StandardUserTest : public SystemTest {
 protected:
  void SetUp() override {
    if (!CanSwitchUser()) GTEST_SKIP() << "only root can run as another user";
    StartHost();
  }

  static Outcome AsUser(Words arguments) {
    return RunToEnd(AsStandardUser(CtlCommand(std::move(arguments))));
  }
};

TEST_F(StandardUserTest, HisReadLocksHoldUpNoRegistryWrite) {
  const LockHolder reader(os::NativePath(os::Root()));
  ASSERT_GT(reader.held(), 0);

  Json({"set", "WindowsUpdate", "0"});  // The host writes the registry.
  EXPECT_TRUE(Shows("WindowsUpdate", R"("1000":0)"));
  Json({"reg", "set", "HKLM\\Test", "A", "7"});
  Json({"reg", "set", kAutoUpdateKey, "AUOptions", "4"});  // The host's watch sees it.
  EXPECT_TRUE(Shows("WindowsUpdate", R"("1000":1)"));

  EXPECT_EQ(AsUser({"reg", "get", kAutoUpdateKey, "AUOptions"}).output, "4\n");
  EXPECT_EQ(AsUser({"reg", "get", "HKLM\\Test", "A"}).output, "7\n");
  EXPECT_THAT(AsUser({"reg", "set", "HKLM\\Test", "A", "8"}).errors, HasSubstr("access denied"));
}

TEST_F(StandardUserTest, HisRecordsAreBoundedAndTheirSpaceComesBack) {
  const Text own = Concat(kAccountRecordsKey, u"\\", os::SidText(kStandardUser));
  const std::string records = ToUtf8(own);
  const std::string too_large(kMaxUserValueSize + 1, 'a');
  EXPECT_THAT(AsUser({"store", "set", records + "\\228", "Large", "text:" + too_large}).errors,
              HasSubstr(kOverTheLimit));

  // His paths and names count too, so 1 MiB holds 17 of these.
  constexpr int kFitting = 17;
  const std::string value = "text:" + std::string(60000, 'a');
  int written = 0;
  for (int record = 0; record < kFitting + 3; ++record) {
    const Outcome outcome =
        AsUser({"store", "set", records + "\\" + std::to_string(record), "V", value});
    if (outcome.status == 0) {
      ++written;
    } else {
      EXPECT_THAT(outcome.errors, HasSubstr(kOverTheLimit));
    }
  }
  EXPECT_EQ(written, kFitting);
  Json({"store", "set", "Suite\\Test", "After", "1"});

  const Text store = ExpandPathToken(kSettingsDatabase).value();
  const auto size = [&] {
    std::uint64_t total = 0;
    for (const Text& file : {store, Concat(store, u"-wal")}) {
      os::FileInfo info;
      if (Succeeded(os::GetFileInfo(file, info))) total += info.size;
    }
    return total;
  };
  const std::uint64_t full = size();
  EXPECT_GT(full, kMaxUserRecordsSize);
  const auto manager =
      apps::CreateObject<ISettingsNotifier>(kSettingsModule, kSettingsManagerClass);
  ASSERT_EQ(manager->DeleteKey(own), rc::kOk);
  EXPECT_LT(size(), full / 4);
}

TEST_F(StandardUserTest, HisFailedRequestsLeaveTheLogBounded) {
  constexpr int kRequests = 3000;
  const auto start = std::chrono::steady_clock::now();
  const Outcome flood = RunToEnd(
      AsStandardUser({Program("ipc_peer"), "flood", "11001", "0", std::to_string(kRequests)}));
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(flood.status, 0) << flood.errors;
  EXPECT_NE(flood.output, "0x00000000\n");

  const auto lines = LinesOf(os::ErrorEventLogOf(kStandardUser)).size();
  // A line a second, and the first at once.
  EXPECT_LE(lines, 2 + seconds.count());
  EXPECT_GT(lines, 0u);
}

TEST_F(StandardUserTest, HisFailuresKeepToALogOfTheirOwn) {
  constexpr char kFloodSeconds[] = "3";
  const Words fail_once = {Program("ipc_peer"), "flood", "11001", "0", "1"};
  // Root fails as he did, within the second.
  ASSERT_EQ(RunToEnd(AsStandardUser(fail_once)).status, 0);
  ASSERT_EQ(RunToEnd(fail_once).status, 0);
  const std::vector<std::string> roots = LinesOf(os::ErrorEventLog());
  EXPECT_THAT(roots, Contains(AllOf(HasSubstr(" sub-code=111001 "), EndsWith(" user=0"))));
  EXPECT_THAT(roots, Each(HasSubstr(" user=0")));

  const Outcome flood = RunToEnd(AsStandardUser({Program("ipc_peer"), "fail", kFloodSeconds}));
  ASSERT_EQ(flood.status, 0) << flood.errors;
  std::istringstream said(flood.output);
  std::size_t failing = 0;
  said >> failing;
  EXPECT_GT(failing, 50u);
  EXPECT_EQ(LinesOf(os::ErrorEventLog()), roots);
  const std::vector<std::string> his = LinesOf(os::ErrorEventLogOf(kStandardUser));
  EXPECT_GE(his.size(), failing);
  EXPECT_THAT(his, Each(HasSubstr(" user=65534")));
}

// A disk of its own for the root, which the test fills.
class FullDiskTest : public SystemTest {
 protected:
  static constexpr char kDiskSize[] = "size=2m,mode=0755";

  void SetUp() override {
    if (!CanSwitchUser()) GTEST_SKIP() << "only root can mount a disk";
    folder_ = os::NativePath(os::Root());
    std::filesystem::create_directories(folder_);
    if (mount("zv-test", folder_.c_str(), "tmpfs", 0, kDiskSize) != 0) {
      GTEST_SKIP() << "cannot mount a disk here";
    }
    mounted_ = true;
    StartHost();
  }

  void TearDown() override {
    StopHost();
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }

  std::string folder_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, AFullDiskIsSaidToBeFull) {
  const std::string value = "text:" + std::string(60000, 'a');
  Outcome outcome{0, {}, {}};
  for (int record = 0; record < 100 && outcome.status == 0; ++record) {
    outcome = Ctl({"store", "set", "Suite\\Filler\\" + std::to_string(record), "V", value});
  }
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.errors, HasSubstr("the disk is full (0x80070070)"));
  // The registry is on the same disk.
  outcome = Ctl({"reg", "set", "HKLM\\SOFTWARE\\Filler", "V", value});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.errors, HasSubstr("the disk is full (0x80070070)"));
  // An element's write maps result codes by their table, which has no row for a full disk.
  outcome = Ctl({"set", std::to_string(id::AP), "0"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.errors, HasSubstr("(0x80004005)"));
}

}  // namespace
}  // namespace zv::test
