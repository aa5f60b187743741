// The registry's files as the host keeps them: the copy that everyone else reads stays as current
// as the registry, and what a stop, a crash or a lost file leaves is found at the next start.
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using testing::HasSubstr;

constexpr char kProfiles[] =
    "HKLM\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\";

Text CopyFile() { return AppendPath(os::Root(), u"registry-copy.db"); }

class RegistryFilesTest : public SystemTest {
 protected:
  void SetUp() override {
    if (!CanSwitchUser()) GTEST_SKIP() << "only root can run as another user";
  }

  // The copy that a served root keeps once its host has stopped, with one value of root's.
  std::string ServedCopy(const std::string& value = "7") {
    StartHost();
    Json({"reg", "set", "HKLM\\Test", "A", value});
    StopHost();
    std::string copy;
    EXPECT_EQ(os::ReadFile(CopyFile(), copy), S_OK);
    return copy;
  }

  static std::string UserReads(const std::string& key, const std::string& name) {
    return RunToEnd(AsStandardUser(CtlCommand({"reg", "get", key, name}))).output;
  }
};

// Whether anyone has read the registry through the host since it started, the copy that a writer
// leaves behind is made soon after its commit.
TEST_F(RegistryFilesTest, AWriterThatEndsBeforeItsCopyLeavesNobodyBehind) {
  for (const DWORD value : {0u, 1u}) {
    const bool read_first = value == 1;
    SCOPED_TRACE(read_first ? "after a read" : "with nothing read since the start");
    StartHost();
    if (read_first) {
      ASSERT_TRUE(Shows("62", R"("1000":)" + std::to_string(1 - value)));
    }
    {
      // Commits, and ends before it copies.
      std::unique_ptr<os::KeyTree> writer;
      ASSERT_EQ(os::KeyTree::Open(os::RegistryFile(), writer), S_OK);
      for (const char* profile : {"StandardProfile", "PublicProfile", "DomainProfile"}) {
        const os::KeyEdit edit{
            os::KeyEdit::Kind::kSetValue,
            os::RegKey::Parse(FromUtf8(kProfiles + std::string(profile)))->tree_path(),
            u"EnableFirewall", value};
        ASSERT_EQ(writer->Apply({&edit, 1}), S_OK);
      }
    }
    const auto committed = std::chrono::steady_clock::now();
    EXPECT_TRUE(Becomes(
        [] { return UserReads(std::string(kProfiles) + "PublicProfile", "EnableFirewall"); },
        std::to_string(value) + "\n"));
    const auto behind = std::chrono::steady_clock::now() - committed;
    EXPECT_LT(behind, 5s) << "a standard user saw the write after "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(behind).count()
                          << " ms";
    EXPECT_TRUE(Shows("62", R"("1000":)" + std::to_string(value)));
    StopHost();
  }
}

// The copy is made again at each start, so that no damage in it lasts, not even where the copy's
// own checks find none.
TEST_F(RegistryFilesTest, TheHostMakesADamagedCopyAgainWhenItStarts) {
  constexpr char kValue[] = "text:a value that nobody damages";
  const std::string stored = std::string(kValue).substr(5);
  constexpr std::size_t kPage = 4096;
  const std::tuple<const char*, std::function<void(std::string&)>, std::function<bool()>>
      damages[] = {
          // Its first page, with the revision that it copied, stays whole.
          {"a page overwritten",
           [&](std::string& copy) {
             ASSERT_GT(copy.size(), 2 * kPage);
             copy.replace(copy.size() - kPage, kPage, kPage, 'x');
           },
           [] { return os::KeyTree::Verify(CopyFile()) == E_FILE_CORRUPT; }},
          {"a bit flipped in a value",
           [&](std::string& copy) {
             std::size_t at = copy.find(stored);
             ASSERT_NE(at, std::string::npos);
             for (; at != std::string::npos; at = copy.find(stored, at + 1)) copy[at + 1] ^= 1;
           },
           [&] {
             return os::KeyTree::Verify(CopyFile()) == S_OK &&
                    UserReads("HKLM\\Test", "A") == "\"a!value that nobody damages\"\n";
           }},
      };
  for (const auto& [name, damage, seen] : damages) {
    SCOPED_TRACE(name);
    std::string copy = ServedCopy(kValue);
    ASSERT_NO_FATAL_FAILURE(damage(copy));
    ASSERT_EQ(os::WriteFile(CopyFile(), copy, os::Sharing::kReadable), S_OK);
    ASSERT_TRUE(seen());

    StartHost();
    EXPECT_EQ(os::KeyTree::Verify(CopyFile()), S_OK);
    EXPECT_EQ(UserReads("HKLM\\Test", "A"), '"' + stored + "\"\n");
    StopHost();
  }
}

// A root served before the files' present format: a standard user reads its copy before the new
// host has run, and after.
TEST_F(RegistryFilesTest, ACopyOfTheFormatBeforeIsReadByAStandardUser) {
  ServedCopy();
  const auto old_format = [](const Text& file, bool logged) {
    for (const TextView suffix : {u"", u"-wal", u"-shm", u"-journal"}) {
      os::RemoveFile(Concat(file, suffix));
    }
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(os::NativePath(file).c_str(), &database), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(
        sqlite3_exec(database, logged ? "PRAGMA journal_mode = WAL" : "", nullptr, nullptr, &error),
        SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database, ZV_STORE_FORMAT_0 R"(
      INSERT INTO keys VALUES('', NULL, '', 3);
      INSERT INTO keys VALUES('HKLM', '', 'HKLM', 3);
      INSERT INTO keys VALUES('HKLM\TEST', 'HKLM', 'Test', 3);
      INSERT INTO entries VALUES('HKLM\TEST', 'A', 'A', 7);
    )",
                           nullptr, nullptr, &error),
              SQLITE_OK)
        << error;
    sqlite3_close(database);
    ASSERT_EQ(chmod(os::NativePath(file).c_str(), logged ? 0600 : 0644), 0);
  };
  ASSERT_NO_FATAL_FAILURE(old_format(os::RegistryFile(), true));
  ASSERT_NO_FATAL_FAILURE(old_format(CopyFile(), false));

  for (const bool served : {false, true}) {
    SCOPED_TRACE(served ? "served" : "not yet served");
    if (served) StartHost();
    const Outcome his = RunToEnd(AsStandardUser(CtlCommand({"reg", "get", "HKLM\\Test", "A"})));
    EXPECT_EQ(his.output, "7\n") << his.errors;
  }
  EXPECT_EQ(Json({"reg", "get", "HKLM\\Test", "A"}), "7");
}

// A registry restored open to others used to be made private while the shared memory that
// opening it made kept its mode, and a standard user's read lock on it held up every writer.
TEST_F(RegistryFilesTest, EveryFileBesideTheRegistryTakesItsMode) {
  const std::string file = os::NativePath(os::RegistryFile());
  for (const bool left_open : {false, true}) {
    SCOPED_TRACE(left_open ? "its log and shared memory left open to others" : "none beside it");
    ServedCopy();
    for (const std::string suffix : {"-wal", "-shm"}) {
      if (left_open) {
        std::ofstream(file + suffix, std::ios::app).flush();
        ASSERT_EQ(chmod((file + suffix).c_str(), 0644), 0);
      } else {
        std::remove((file + suffix).c_str());
      }
    }
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    StartHost();
    Json({"reg", "set", "HKLM\\Test", "A", "8"});
    for (const std::string suffix : {"", "-wal", "-shm"}) {
      struct stat status {};
      ASSERT_EQ(stat((file + suffix).c_str(), &status), 0) << suffix;
      EXPECT_EQ(status.st_mode & 0777, 0600) << "registry.db" << suffix;
    }
    StopHost();
  }
}

TEST_F(RegistryFilesTest, AMissingRegistryIsMadeAgainFromItsCopyAndTheLogSaysSo) {
  ServedCopy();
  const auto revision = [] {
    std::unique_ptr<os::KeyTree> copy;
    EXPECT_EQ(os::KeyTree::OpenCopy(CopyFile(), copy), S_OK);
    return copy->Revision({}, false);
  };
  const auto copied = revision();
  ASSERT_TRUE(copied);
  for (const TextView suffix : {u"", u"-wal", u"-shm"}) {
    os::RemoveFile(Concat(os::RegistryFile(), suffix));
  }

  StartHost();
  EXPECT_THAT(host_->Errors(), HasSubstr("registry.db was missing; made it again from"));
  EXPECT_EQ(Json({"reg", "get", "HKLM\\Test", "A"}), "7");
  EXPECT_EQ(UserReads("HKLM\\Test", "A"), "7\n");
  // The registry goes on from where its copy was, and its copy from there.
  EXPECT_EQ(revision(), copied);
}

TEST_F(RegistryFilesTest, ACleanStopWritesTheLogBack) {
  StartHost();
  for (int write = 0; write < 50; ++write) {
    Json({"reg", "set", "HKLM\\Test", "A", std::to_string(write)});
  }
  StopHost();
  os::FileInfo log;
  if (Succeeded(os::GetFileInfo(Concat(os::RegistryFile(), u"-wal"), log))) {
    EXPECT_EQ(log.size, 0u);
  }
  StartHost();
  EXPECT_EQ(UserReads("HKLM\\Test", "A"), "49\n");
}

}  // namespace
}  // namespace zv::test
