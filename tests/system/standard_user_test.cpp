// What a standard user cannot do to everyone else: hold up the registry's writers, fill the disk
// through his records or the error-event log, or push root's lines out of that log.
#include <fcntl.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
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
#include "sdk/suite/statistics.h"
#include "sdk/zvDataPr/element_ids.h"
#include "src/common/siblings.h"
#include "tests/peers/ipc_peer.h"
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

using Watch = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// The median time of a few runs of a command, the run's number given, each of which ends with
// `status`.
Milliseconds MedianTime(const std::function<Words(int)>& command, int status) {
  constexpr int kRuns = 9;
  std::vector<Watch::duration> times;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Watch::now();
    EXPECT_EQ(RunToEnd(command(run)).status, status);
    times.push_back(Watch::now() - start);
  }
  std::ranges::sort(times);
  return times[kRuns / 2];
}

Milliseconds MedianTime(const Words& command, int status) {
  return MedianTime([&](int) { return command; }, status);
}

// The medians of a command of root's with `load` stopped and beside it, taken in turns, so that
// both see the same machine however the load of others changes meanwhile. Each run is given a
// number of its own; an untimed run first waits for what the load still had under way. The load
// goes on after it.
struct Medians {
  Milliseconds alone;
  Milliseconds beside;
};

Medians InTurns(Process& load, const std::function<Words(int)>& command) {
  constexpr int kRuns = 9;
  std::vector<Watch::duration> alone;
  std::vector<Watch::duration> beside;
  int number = 0;
  for (int run = 0; run < kRuns; ++run) {
    for (const bool loaded : {false, true}) {
      load.Signal(loaded ? SIGCONT : SIGSTOP);
      if (!loaded) {
        EXPECT_EQ(RunToEnd(command(++number)).status, 0);
      }
      const auto start = Watch::now();
      EXPECT_EQ(RunToEnd(command(++number)).status, 0);
      (loaded ? beside : alone).push_back(Watch::now() - start);
    }
  }
  const auto median = [](std::vector<Watch::duration>& times) {
    std::ranges::sort(times);
    return Milliseconds(times[times.size() / 2]);
  };
  return {median(alone), median(beside)};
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

  // Root's write of a number of his own, a new one each time.
  static Words RootsWrite(int run) {
    return CtlCommand({"store", "set", "Suite\\Test", "V", std::to_string(run)});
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

  // What they take in the file counts, so 1 MiB holds 16 of these.
  constexpr int kFitting = 16;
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

  const auto [idle, loaded] = InTurns(rewriter, RootsWrite);
  EXPECT_EQ(sink->heard(), 0);
  EXPECT_LT(loaded, 2 * idle) << loaded.count() << " ms for root's write while he rewrites, "
                              << idle.count() << " ms alone";
  rewriter.CloseInput();
  EXPECT_EQ(rewriter.Wait(), 0) << rewriter.Errors();
  EXPECT_EQ(store->UnregisterSink(cookie), rc::kOk);
}

// The 95th percentile of root's queries of one record of statistics, measured to the microsecond,
// which the layer's clock does not tell.
Milliseconds StatisticsQueryTime() {
  constexpr std::size_t kQueries = 400;
  constexpr auto kLongest = 20s;  // For all of them, however few are done.
  Ref<IIpc> ipc;
  EXPECT_EQ(CreateIpcObject(ipc), rc::kOk);
  Ref<IClientChannel> service;
  EXPECT_EQ(ipc->OpenChannel(statistics::kChannel, service), S_OK);
  const statistics::Record record{
      .category = kBusyCategory, .time = os::UtcNow(), .period = kMonth};
  const PropertyBag one{
      {statistics::key::Records, statistics::ToBlock<statistics::Record>({&record, 1})},
      {statistics::key::Number, 1u}};
  std::vector<Watch::duration> times;
  for (const auto end = Watch::now() + kLongest; times.size() < kQueries && Watch::now() < end;) {
    const auto start = Watch::now();
    OptionalBag reply;
    EXPECT_EQ(service->Call(statistics::QueryRecordsRequest, one, reply), S_OK);
    times.push_back(Watch::now() - start);
  }
  std::ranges::sort(times);
  return times[times.size() * 95 / 100];
}

TEST_F(StandardUserTest, HisWritesIntoALargeKeyCostRootAsLittleAsIntoASmallOne) {
  constexpr char kValues[] = "21000";
  constexpr char kWriters[] = "8";
  const Words roots_read = CtlCommand({"store", "get", "Suite\\Test", "V"});
  ASSERT_EQ(RunToEnd(RootsWrite(0)).status, 0);
  const auto idle_query = StatisticsQueryTime();

  Process writers(AsStandardUser({Program("store_peer"), "crowd", kValues, kWriters}));
  ASSERT_EQ(writers.ReadLine(), "ready") << writers.Errors();
  const auto [idle_write, loaded_write] = InTurns(writers, RootsWrite);
  const auto [idle_read, loaded_read] = InTurns(writers, [&](int) { return Words(roots_read); });
  const auto loaded_query = StatisticsQueryTime();
  writers.CloseInput();
  EXPECT_EQ(writers.Wait(), 0) << writers.Errors();

  EXPECT_LT(loaded_write, 2 * idle_write)
      << loaded_write.count() << " ms for root's write, " << idle_write.count() << " ms alone";
  EXPECT_LT(loaded_read, 2 * idle_read)
      << loaded_read.count() << " ms for root's read, " << idle_read.count() << " ms alone";
  // His writes hold root's statistics up no longer than one of root's writes takes alone.
  EXPECT_LT(loaded_query, idle_write)
      << "p95 " << loaded_query.count() << " ms for root's query, " << idle_query.count()
      << " ms alone, against " << idle_write.count() << " ms for root's write";
}

// Each of his commits used to be applied whole, however many edits it had, before his quota was
// looked at, and root's writes waited behind it.
TEST_F(StandardUserTest, HisCommitsOfManyKeysCostRootLittleRefusedOrNot) {
  ASSERT_EQ(RunToEnd(RootsWrite(0)).status, 0);
  [[maybe_unused]] const long start = host_->ResidentKib();
  const std::pair<const char*, const char*> loads[] = {{"5000", "0x8000020D"},
                                                       {"200", "0x00010000"}};
  for (const auto& [keys, first] : loads) {
    SCOPED_TRACE(std::string(keys) + " keys a commit");
    Process growers(AsStandardUser({Program("store_peer"), "grow", "4", keys}));
    EXPECT_EQ(growers.ReadLine(), first) << growers.Errors();
    ASSERT_EQ(growers.ReadLine(), "ready") << growers.Errors();
    const auto [idle, loaded] = InTurns(growers, RootsWrite);
    growers.Signal(SIGCONT);
    growers.CloseInput();
    EXPECT_EQ(growers.Wait(), 0) << growers.Errors();
    EXPECT_LT(loaded, 2 * idle) << loaded.count() << " ms for root's write, " << idle.count()
                                << " ms alone";
  }
  // The sanitizers' allocators keep what is freed, by design.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(host_->ResidentKib(), 2 * start)
      << "resident, against " << start << " KiB at the start";
#endif
}

// Every store read used to wait for one reader connection behind one lock, so his reads of a key
// of a megabyte held root's reads up, and root's writes too, which read the whole key first.
TEST_F(StandardUserTest, HisReadsOfALargeKeyCostRootLittle) {
  constexpr int kValues = 9000;
  constexpr std::size_t kTextSize = 32;
  const Text large = u"Suite\\Large";
  const auto manager =
      apps::CreateObject<ISettingsNotifier>(kSettingsModule, kSettingsManagerClass);
  Ref<ISettingsKey> key;
  ASSERT_EQ(manager->CreateKey(large, key), rc::kOk);
  constexpr int kValuesACommit = 1000;  // So that each request fits in a frame.
  for (int value = 0; value < kValues; ++value) {
    key->SetString(Concat(u"V", value), Text(kTextSize, u'x'));
    if ((value + 1) % kValuesACommit == 0) {
      ASSERT_EQ(manager->Commit(*key), rc::kOk);
    }
  }
  const Words roots_read = CtlCommand({"store", "get", "Suite\\Test", "V"});
  ASSERT_EQ(RunToEnd(RootsWrite(0)).status, 0);
  [[maybe_unused]] const long start = host_->ResidentKib();

  Process readers(AsStandardUser({Program("store_peer"), "read", "16", ToUtf8(large)}));
  ASSERT_EQ(readers.ReadLine(), "ready") << readers.Errors();
  const auto [idle_read, loaded_read] = InTurns(readers, [&](int) { return Words(roots_read); });
  const auto [idle_write, loaded_write] = InTurns(readers, RootsWrite);
  readers.Signal(SIGCONT);
  readers.CloseInput();
  EXPECT_EQ(readers.Wait(), 0) << readers.Errors();

  EXPECT_LT(loaded_read, 2 * idle_read)
      << loaded_read.count() << " ms for root's read, " << idle_read.count() << " ms alone";
  EXPECT_LT(loaded_write, 2 * idle_write)
      << loaded_write.count() << " ms for root's write, " << idle_write.count() << " ms alone";
  // The sanitizers' allocators keep what is freed, by design.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(host_->ResidentKib(), 2 * start)
      << "resident, against " << start << " KiB at the start";
#endif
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

// A store of the format before counted his records otherwise: converted, they may be over his
// quota, and every growing write of his was refused with nothing to say why.
TEST_F(StoreFileTest, AConversionThatFindsHimOverHisQuotaSaysSoOnce) {
  constexpr int kValues = 24;
  constexpr std::size_t kValueSize = 64 * 1024;
  StopHost();
  {
    std::unique_ptr<os::KeyTree> tree;
    ASSERT_EQ(os::KeyTree::Open(store_, tree), S_OK);
    // In keys of a few values each, so that each stays readable.
    constexpr int kValuesAKey = 4;
    std::vector<os::KeyEdit> edits;
    edits.reserve(kValues);
    for (int value = 0; value < kValues; ++value) {
      edits.push_back({os::KeyEdit::Kind::kSetValue,
                       Concat(FromUtf8(records_), u"\\K", value / kValuesAKey), Concat(u"V", value),
                       Bytes(kValueSize, 7)});
    }
    ASSERT_EQ(tree->Apply(edits), S_OK);
  }
  // Back to the format before, which kept no shapes.
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(os::NativePath(store_).c_str(), &database), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(database,
                         "ALTER TABLE keys DROP COLUMN subkey_count;"
                         "ALTER TABLE keys DROP COLUMN value_count;"
                         "ALTER TABLE keys DROP COLUMN content_bytes;"
                         "UPDATE keys SET size = 0; PRAGMA user_version = 1;",
                         nullptr, nullptr, &error),
            SQLITE_OK)
      << error;
  sqlite3_close(database);

  StartHost();
  Json({"get", "3"});
  const std::string said =
      "zvhost: the records of user " + ToUtf8(os::SidText(kStandardUser)) + " take ";
  EXPECT_THAT(host_->Errors(), HasSubstr(said));
  EXPECT_THAT(host_->Errors(), HasSubstr("over the 1024 KiB that he may hold"));
  EXPECT_THAT(ErrorEvents(), testing::Contains(LoggedEvent{"-", 0, E_NOT_ENOUGH_QUOTA}));
  EXPECT_THAT(AsUser({"store", "set", records_, "New", "1"}).errors,
              HasSubstr("over the size limit"));
  const Outcome deleted = AsUser({"store", "delete", records_ + "\\K0", "V0"});
  EXPECT_EQ(deleted.status, 0) << deleted.errors;

  StopHost();
  StartHost();
  Json({"get", "3"});
  EXPECT_THAT(host_->Errors(), testing::Not(HasSubstr(said))) << "said once, when converted";
}

TEST_F(StoreFileTest, HisRecordsTakeOnDiskAtMostTwiceWhatIsCounted) {
  // What `store_peer fill` writes, and at the most how many values.
  struct Shape {
    const char* name;
    int keys;
    int run;
    int path;  // Characters.
    int name_size;
    const char* type;
    int size;
    int rounds;
    bool wide;
    int most;
  };
  constexpr int kDeep = 3800;    // As deep as a path may go, in names as long as they may be.
  constexpr int kMany = 100000;  // Until he is refused.
  constexpr int kRun = 16;       // Runs of values to a commit, as many as he may make at once.
  const Shape shapes[] = {
      {"empty values under one deep key", 1, kRun, kDeep, 4, "text", 0, 0, true, 220},
      {"deep keys", kMany, 1, kDeep, 1, "dword", 0, 0, true, 120},
      {"texts of 990 bytes in 4 keys", 4, kRun, 0, 8, "text", 990, 0, false, kMany},
      {"value names of 495 characters", 4, kRun, 0, 495, "text", 8, 0, false, kMany},
      {"binary values of 990 bytes", 4, kRun, 0, 8, "bytes", 990, 0, false, kMany},
      {"key paths of 1000 characters", kMany, 1, 1000, 1, "dword", 0, 0, false, kMany},
      {"3 of 5 texts of 100 bytes deleted and written again, 7 times", 4, kRun, 0, 8, "text", 100,
       7, false, kMany},
      {"3 of 5 texts of 990 bytes deleted and written again, 7 times", 4, kRun, 0, 8, "text", 990,
       7, false, kMany},
  };
  for (const Shape& shape : shapes) {
    const std::uint64_t before = StoreBytes();
    const Outcome filled = RunToEnd(AsStandardUser(
        {Program("store_peer"), "fill", std::to_string(shape.keys), std::to_string(shape.run),
         std::to_string(shape.path), std::to_string(shape.name_size), shape.type,
         std::to_string(shape.size), std::to_string(shape.rounds), shape.wide ? "1" : "0",
         std::to_string(shape.most)}));
    ASSERT_EQ(filled.status, 0) << shape.name << ": " << filled.errors;
    const std::uint64_t taken = StoreBytes() - before;
    EXPECT_LE(taken, 2 * kMaxUserRecordsSize)
        << shape.name << ": " << taken << " bytes taken by " << filled.output;
    if (filled.output.find("refused") != std::string::npos) {
      EXPECT_GE(2 * taken, kMaxUserRecordsSize)
          << shape.name << ": " << taken << " bytes taken by " << filled.output;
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
  const auto roots = MedianTime(
      [&](int run) {
        return CtlCommand({"store", "set", records_, "V", std::to_string(run)});
      },
      0);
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

// Whatever room is left, a write that cannot be copied is not made, and leaves no file of the copy
// that it began.
TEST_F(FullDiskTest, ARegistryWriteThatOthersCannotSeeIsNotMade) {
  const std::string key =
      "HKLM\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
      "FirewallPolicy\\StandardProfile";
  Json({"reg", "set", key, "EnableFirewall", "1"});
  const Text filler = AppendPath(os::Root(), u"filler");
  // Too little for the new copy, and enough for it but not for what the write adds to it.
  os::FileInfo copy;
  ASSERT_EQ(os::GetFileInfo(AppendPath(os::Root(), u"registry-copy.db"), copy), S_OK);
  for (const std::uint64_t left :
       {std::uint64_t{8} << 10, copy.size + (4 << 10), copy.size + (12 << 10)}) {
    SCOPED_TRACE(left);
    os::RemoveFile(filler);
    struct statvfs disk {};
    ASSERT_EQ(statvfs(folder_.c_str(), &disk), 0);
    const std::uint64_t free_bytes = std::uint64_t{disk.f_bavail} * disk.f_frsize;
    ASSERT_GT(free_bytes, left);
    ASSERT_EQ(os::WriteFile(filler, std::string(free_bytes - left, 'f'), os::Sharing::kPrivate),
              S_OK);

    const Outcome outcome = Ctl({"reg", "set", key, "EnableFirewall", "0"});
    const std::string seen = Json({"reg", "get", key, "EnableFirewall"});
    const Outcome his = RunToEnd(AsStandardUser(CtlCommand({"reg", "get", key, "EnableFirewall"})));
    EXPECT_EQ(his.output, seen + "\n") << his.errors;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.errors, HasSubstr("the disk is full (0x80070070)"));
    for (const TextView suffix : {u"", u"-journal", u"-wal", u"-shm"}) {
      EXPECT_FALSE(os::FileExists(Concat(AppendPath(os::Root(), u"registry-copy.db.new"), suffix)))
          << ToUtf8(suffix);
    }
  }
}

// The end of a mode that the full disk refuses leaves the mode on, rather than shown ended over
// features that are off with their health ignored; with room again the next end finishes it.
TEST_F(FullDiskTest, AModeThatCannotEndForAFullDiskStaysOn) {
  const Text filler = AppendPath(os::Root(), u"filler");
  const Words begin = {"act", "11000", "0", "1000=1"}, end = {"act", "11000", "0", "1000=0"};
  Json(begin);
  ASSERT_TRUE(Shows("11", R"("1000":0)"));
  struct statvfs disk {};
  ASSERT_EQ(statvfs(folder_.c_str(), &disk), 0);
  const std::uint64_t free_bytes = std::uint64_t{disk.f_bavail} * disk.f_frsize;
  ASSERT_EQ(os::WriteFile(filler, std::string(free_bytes - (8 << 10), 'f'), os::Sharing::kPrivate),
            S_OK);

  EXPECT_EQ(Ctl(end).status, 1);
  EXPECT_TRUE(Shows("66", R"("1000":1)"));
  EXPECT_TRUE(Shows("11000", R"("1000":1)"));

  os::RemoveFile(filler);
  Json(end);
  EXPECT_TRUE(Shows("66", R"("1000":0)"));
  EXPECT_TRUE(Shows("11", R"("1000":1)"));
  EXPECT_TRUE(Shows("11", R"("1003":0)"));
  EXPECT_TRUE(Shows("2", R"("1002":1)"));
}

TEST_F(FullDiskTest, AFullDiskIsSaidToBeFull) {
  Json({"set", std::to_string(id::SilentModeManual), "1"});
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
  // So do an element's write and the end of a mode, which writes its features back.
  for (const Words& command : {Words{"set", std::to_string(id::AP), "0"},
                               Words{"set", std::to_string(id::SilentModeManual), "0"}}) {
    outcome = Ctl(command);
    EXPECT_EQ(outcome.status, 1) << command[1];
    EXPECT_EQ(outcome.errors,
              "zvctl: cannot set element " + command[1] + ": the disk is full (0x80070070)\n");
  }
}

}  // namespace
}  // namespace zv::test
