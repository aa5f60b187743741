// What a standard user cannot do to everyone else: hold up the registry's writers, fill the disk
// through his records or the error-event log, or push root's lines out of that log.
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/common/modules.h"
#include "platform/kq/object.h"
#include "platform/kq/paths.h"
#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/key_tree.h"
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

// The median time of a few runs of a command, each of which ends with `status`.
std::chrono::milliseconds MedianTime(const Words& command, int status) {
  constexpr int kRuns = 7;
  std::vector<std::chrono::steady_clock::duration> times;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunToEnd(command).status, status);
    times.push_back(std::chrono::steady_clock::now() - start);
  }
  std::ranges::sort(times);
  return std::chrono::duration_cast<std::chrono::milliseconds>(times[kRuns / 2]);
}

// Counts the changes that the store tells.
class CountingSink final : public Object<ISettingsSink> {
 public:
  void OnSettingsChanged(const SettingsChange& /*change*/) override { ++heard_; }

  int heard() const { return heard_; }

 private:
  std::atomic<int> heard_ = 0;
};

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

TEST_F(StandardUserTest, HisWritesThatChangeNothingAreNeitherCommittedNorTold) {
  constexpr int kThreads = 6;
  constexpr char kNameSize[] = "16000";
  const Words roots_write = CtlCommand({"store", "set", "Suite\\Test", "V", "1"});
  const auto idle = MedianTime(roots_write, 0);

  // The value that he writes is there already.
  const std::string own = ToUtf8(Concat(kAccountRecordsKey, u"\\", os::SidText(kStandardUser)));
  Json({"store", "set", own, std::string(std::stoul(kNameSize), 'n'), "1"});
  const auto store = apps::CreateObject<ISettingsNotifier>(kSettingsModule, kSettingsManagerClass);
  const auto sink = MakeRef<CountingSink>();
  DWORD cookie = 0;
  ASSERT_EQ(store->RegisterSink(kAccountRecordsKey, true, sink, cookie), rc::kOk);
  Process rewriter(
      AsStandardUser({Program("store_peer"), "rewrite", std::to_string(kThreads), kNameSize}));
  ASSERT_EQ(rewriter.ReadLine(), "ready") << rewriter.Errors();

  const auto loaded = MedianTime(roots_write, 0);
  EXPECT_EQ(sink->heard(), 0);
  EXPECT_LT(loaded, 2 * idle) << loaded.count() << " ms for root's write while he rewrites, "
                              << idle.count() << " ms alone";
  EXPECT_EQ(store->UnregisterSink(cookie), rc::kOk);
}

// A key name of as many CJK characters as the registry allows: three bytes each in UTF-8.
std::string LongName(int number) {
  std::string name;
  for (int i = 0; i < 250; ++i) name += "\u6F22";
  return name + std::to_string(number);
}

class StoreFileTest : public StandardUserTest {
 protected:
  // What the store's files take once the host has stopped cleanly.
  std::uint64_t StoreBytes() {
    StopHost();
    std::uint64_t total = 0;
    for (const Text& file : {store_, Concat(store_, u"-wal")}) {
      os::FileInfo info;
      if (Succeeded(os::GetFileInfo(file, info))) total += info.size;
    }
    StartHost();
    return total;
  }

  const Text store_ = ExpandPathToken(kSettingsDatabase).value();
  const std::string records_ =
      ToUtf8(Concat(kAccountRecordsKey, u"\\", os::SidText(kStandardUser)));
};

TEST_F(StoreFileTest, HisRecordsTakeOnDiskAtMostTwiceWhatIsCounted) {
  // As deep as a path may go, with the last level to come.
  std::string deep = records_;
  for (int level = 0; level < 14; ++level) deep += "\\" + LongName(level);
  struct Shape {
    const char* name;
    std::function<Words(int)> write;
    int writes;
  };
  const Shape shapes[] = {
      {"empty values under one deep key",
       [&](int write) {
         return Words{"store", "set", deep + "\\" + LongName(99), "V" + std::to_string(write),
                      "text:"};
       },
       220},
      {"deep keys",
       [&](int write) {
         return Words{"store", "set", deep + "\\" + LongName(write), "V", "1"};
       },
       120},
  };
  for (const Shape& shape : shapes) {
    const std::uint64_t before = StoreBytes();
    int refused = 0;
    for (int write = 0; write < shape.writes && refused == 0; ++write) {
      const Outcome outcome = AsUser(shape.write(write));
      if (outcome.status != 0) {
        EXPECT_NE(outcome.errors.find(kOverTheLimit), std::string::npos) << shape.name;
        ++refused;
      }
    }
    const std::uint64_t taken = StoreBytes() - before;
    EXPECT_LE(taken, 2 * kMaxUserRecordsSize) << shape.name;
    if (refused > 0) {
      EXPECT_GE(2 * taken, kMaxUserRecordsSize) << shape.name;
    }
    const auto manager =
        apps::CreateObject<ISettingsNotifier>(kSettingsModule, kSettingsManagerClass);
    ASSERT_EQ(manager->DeleteKey(FromUtf8(records_)), rc::kOk);
  }
}

TEST_F(StoreFileTest, HisWriteTakesAsLongHoweverMuchHeHolds) {
  constexpr int kRecords = 100000;
  StopHost();
  {
    // Written by root, who may: a standard user would need as many writes.
    std::vector<os::KeyEdit> edits(kRecords);
    for (int record = 0; record < kRecords; ++record) {
      edits[record] = {os::KeyEdit::Kind::kSetValue,
                       FromUtf8(records_ + "\\Held\\" + std::to_string(record / 100)),
                       Concat(u"V", record), Text(50, u'a')};
    }
    std::unique_ptr<os::KeyTree> tree;
    ASSERT_EQ(os::KeyTree::Open(store_, tree), S_OK);
    ASSERT_EQ(tree->Apply(edits), S_OK);
  }
  StartHost();

  // His is refused, since he holds more than his share, but only once it has been checked.
  const auto his = MedianTime(AsStandardUser(CtlCommand({"store", "set", records_, "V", "1"})), 1);
  const auto roots = MedianTime(CtlCommand({"store", "set", records_, "V", "1"}), 0);
  EXPECT_LT(his, roots + 30ms) << his.count() << " ms for his write, " << roots.count()
                               << " ms for root's";
}

TEST_F(StoreFileTest, HisNamesAndPathsKeepToTheRegistrysLimits) {
  const std::string key_name(255, 'k');
  const std::string value_name(16383, 'v');
  std::string deep = records_;
  for (int level = static_cast<int>(std::ranges::count(records_, '\\')) + 1; level < 512; ++level)
    deep += "\\d";
  const std::pair<Words, bool> writes[] = {
      {{"store", "set", records_ + "\\" + key_name, "V", "1"}, true},
      {{"store", "set", records_ + "\\" + key_name + "k", "V", "1"}, false},
      {{"store", "set", records_, value_name, "1"}, true},
      {{"store", "set", records_, value_name + "v", "1"}, false},
      {{"store", "set", deep, "V", "1"}, true},
      {{"store", "set", deep + "\\d", "V", "1"}, false},
  };
  for (const auto& [write, allowed] : writes) {
    const Outcome outcome = AsUser(write);
    EXPECT_EQ(outcome.status, allowed ? 0 : 1) << write[2].size() << " " << write[3].size();
    if (!allowed) {
      EXPECT_NE(outcome.errors.find("(0x80070057)"), std::string::npos);
    }
  }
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

TEST_F(FullDiskTest, ARegistryWriteThatOthersCannotSeeIsNotMade) {
  const std::string key =
      "HKLM\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
      "FirewallPolicy\\StandardProfile";
  Json({"reg", "set", key, "EnableFirewall", "1"});
  struct statvfs disk {};
  ASSERT_EQ(statvfs(folder_.c_str(), &disk), 0);
  constexpr std::uint64_t kLeft = 8 << 10;
  const std::uint64_t free_bytes = std::uint64_t{disk.f_bavail} * disk.f_frsize;
  ASSERT_GT(free_bytes, kLeft);
  ASSERT_EQ(os::WriteFile(AppendPath(os::Root(), u"filler"), std::string(free_bytes - kLeft, 'f'),
                          os::Sharing::kPrivate),
            S_OK);

  const Outcome outcome = Ctl({"reg", "set", key, "EnableFirewall", "0"});
  const std::string seen = Json({"reg", "get", key, "EnableFirewall"});
  const Outcome his = RunToEnd(AsStandardUser(CtlCommand({"reg", "get", key, "EnableFirewall"})));
  EXPECT_EQ(his.output, seen + "\n") << his.errors;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.errors, HasSubstr("the disk is full (0x80070070)"));
  EXPECT_FALSE(os::FileExists(AppendPath(os::Root(), u"registry-copy.db.new")));
}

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
