// The registry's files as the host keeps them: the copy that everyone else reads stays as current
// as the registry, and what a stop, a crash or a lost file leaves is found at the next start.
#include <chrono>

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
  std::string ServedCopy() {
    StartHost();
    Json({"reg", "set", "HKLM\\Test", "A", "7"});
    StopHost();
    std::string copy;
    EXPECT_EQ(os::ReadFile(CopyFile(), copy), S_OK);
    return copy;
  }

  static std::string UserReads(const std::string& key, const std::string& name) {
    return RunToEnd(AsStandardUser(CtlCommand({"reg", "get", key, name}))).output;
  }
};

TEST_F(RegistryFilesTest, AWriterThatEndsBeforeItsCopyLeavesNobodyBehind) {
  StartHost();
  ASSERT_TRUE(Shows("62", R"("1000":1)"));
  {
    // Commits, and ends before it copies.
    std::unique_ptr<os::KeyTree> writer;
    ASSERT_EQ(os::KeyTree::Open(os::RegistryFile(), writer), S_OK);
    for (const char* profile : {"StandardProfile", "PublicProfile", "DomainProfile"}) {
      const os::KeyEdit edit{
          os::KeyEdit::Kind::kSetValue,
          os::RegKey::Parse(FromUtf8(kProfiles + std::string(profile)))->tree_path(),
          u"EnableFirewall", 0u};
      ASSERT_EQ(writer->Apply({&edit, 1}), S_OK);
    }
  }
  const auto committed = std::chrono::steady_clock::now();
  EXPECT_TRUE(Becomes(
      [] { return UserReads(std::string(kProfiles) + "PublicProfile", "EnableFirewall"); }, "0\n"));
  const auto behind = std::chrono::steady_clock::now() - committed;
  EXPECT_LT(behind, 5s) << "a standard user saw the write after "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(behind).count()
                        << " ms";
  EXPECT_TRUE(Shows("62", R"("1000":0)"));
}

TEST_F(RegistryFilesTest, TheHostMakesADamagedCopyAgainWhenItStarts) {
  std::string copy = ServedCopy();
  // Its first page, with the revision that it copied, stays whole.
  constexpr std::size_t kPage = 4096;
  ASSERT_GT(copy.size(), 2 * kPage);
  copy.replace(copy.size() - kPage, kPage, kPage, 'x');
  ASSERT_EQ(os::WriteFile(CopyFile(), copy, os::Sharing::kReadable), S_OK);
  ASSERT_EQ(os::KeyTree::Verify(CopyFile()), E_FILE_CORRUPT);

  StartHost();
  EXPECT_EQ(os::KeyTree::Verify(CopyFile()), S_OK);
  EXPECT_EQ(UserReads("HKLM\\Test", "A"), "7\n");
}

TEST_F(RegistryFilesTest, AMissingRegistryIsMadeAgainFromItsCopyAndTheLogSaysSo) {
  const std::string copy = ServedCopy();
  for (const TextView suffix : {u"", u"-wal", u"-shm"}) {
    os::RemoveFile(Concat(os::RegistryFile(), suffix));
  }

  StartHost();
  EXPECT_THAT(host_->Errors(), HasSubstr("registry.db was missing; made it again from"));
  EXPECT_EQ(Json({"reg", "get", "HKLM\\Test", "A"}), "7");
  EXPECT_EQ(UserReads("HKLM\\Test", "A"), "7\n");
  std::string after;
  ASSERT_EQ(os::ReadFile(CopyFile(), after), S_OK);
  EXPECT_TRUE(after == copy);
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
