#include <filesystem>
#include <future>

#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/machine.h"
#include "platform/os/protection.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "src/widgets/widget_files.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using ProtectedStorageTest = SuiteTest;

Entropy EntropyOf(std::string_view name, std::string_view password) {
  Entropy entropy;
  EXPECT_EQ(Entropy::Derive(name, password, entropy), S_OK);
  return entropy;
}

TEST_F(ProtectedStorageTest, TheEntropyIsTheDigestOfNamePlusPassword) {
  const Entropy entropy = EntropyOf("Ann", "pw");
  const std::string digest(entropy.bytes().begin(), entropy.bytes().end());
  EXPECT_EQ(os::EncodeBase64(digest), "JXGloAr5/t+n0BF8Jx0ESMX9EQ0=");
}

TEST_F(ProtectedStorageTest, APasswordFillsWholeBlocks) {
  const struct {
    DWORD os_generation;
    std::size_t length;
    std::size_t size;
  } cases[] = {{1, 0, 16}, {1, 16, 16}, {1, 17, 32}, {0, 5, 8}, {0, 9, 16}};
  for (const auto& [os_generation, length, size] : cases) {
    os::RegKey(os::Hive::kLocalMachine, os::kMachineKey).Set(u"OsGeneration", os_generation);
    const std::string password(length, 'p');
    Bytes hidden;
    ASSERT_EQ(ProtectInMemory(password, hidden), S_OK);
    EXPECT_EQ(hidden.size(), size);
    EXPECT_THAT(std::string(hidden.begin(), hidden.end()),
                testing::Not(testing::HasSubstr("ppppp")));
    SecureStringA back;
    EXPECT_EQ(UnprotectInMemoryToString(hidden, back), S_OK);
    EXPECT_EQ(back.view(), password);
    hidden.pop_back();
    EXPECT_EQ(UnprotectInMemoryToString(hidden, back), E_FAIL);
    EXPECT_TRUE(back.empty());
  }
}

TEST_F(ProtectedStorageTest, ACookieOpensOnlyUnchangedAndWithItsLogin) {
  const Entropy entropy = EntropyOf("ann", "pw");
  for (const std::size_t length : {60, 61, 62}) {  // Each kind of Base64 padding.
    const std::string cookie(length, 'c');
    Text hidden;
    ASSERT_EQ(ProtectString(cookie, entropy, hidden), S_OK);
    EXPECT_EQ(hidden.find(u"\r\n"), 76u);
    SecureStringA back;
    EXPECT_EQ(UnprotectString(hidden, entropy, back), S_OK);
    EXPECT_EQ(back.view(), cookie);

    EXPECT_EQ(UnprotectString(hidden, EntropyOf("ann", "PW"), back), os::kDecryptionFailed);
    EXPECT_EQ(UnprotectString(hidden.substr(0, 8), entropy, back), os::kDecryptionFailed);
    hidden[30] = hidden[30] == u'A' ? u'B' : u'A';
    EXPECT_EQ(UnprotectString(hidden, entropy, back), os::kDecryptionFailed);
    hidden[30] = u'#';
    EXPECT_EQ(UnprotectString(hidden, entropy, back), kDecodingFailed);
  }
}

TEST_F(ProtectedStorageTest, TheUsersKeyIsMadeOnceAndMustStayPrivate) {
  const Entropy entropy = EntropyOf("ann", "pw");
  const auto file = [&](int i) { return root_.Path(Concat(i)); };
  constexpr int kWriters = 6;
  std::vector<std::future<HRESULT>> writers(kWriters);
  for (int i = 0; i < kWriters; ++i) {
    writers[i] = std::async([&, i] { return ProtectAndWriteFile(file(i), "reply", entropy); });
  }
  for (auto& writer : writers) EXPECT_EQ(writer.get(), S_OK);
  std::string reply;
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(ReadAndUnprotectFile(file(i), entropy, reply), S_OK);
  EXPECT_EQ(reply, "reply");

  const std::string key = os::NativePath(AppendPath(os::UserDataFolder(), u"protection.key"));
  EXPECT_EQ(std::filesystem::status(key).permissions(), std::filesystem::perms{0600});
  std::filesystem::permissions(key, std::filesystem::perms{0644});
  EXPECT_EQ(ProtectAndWriteFile(file(0), "other", entropy), E_ACCESSDENIED);
}

}  // namespace
}  // namespace zv::test
