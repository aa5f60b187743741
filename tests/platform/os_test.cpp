#include <algorithm>
#include <atomic>

#include "platform/kq/error_event.h"
#include "platform/kq/paths.h"
#include "platform/kq/resource_file.h"
#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/named_object.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/timer.h"
#include "tests/support/process.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using os::Hive;
using os::RegKey;
using PlatformTest = SuiteTest;

TEST(TextTest, ConvertsUtf8AndReplacesWhatIsMalformed) {
  EXPECT_EQ(FromUtf8(ToUtf8(u"a\u00E4\u20AC\U0001F600")), u"a\u00E4\u20AC\U0001F600");
  EXPECT_EQ(ToUtf8(Text{0xD800, u'a'}), "\uFFFDa");
  for (const char* malformed :
       {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80", "\x80"}) {
    EXPECT_EQ(FromUtf8(malformed), u"\uFFFD");
  }
}

TEST(TimerTest, ExpiresOnceAtItsLatestDeadline) {
  os::ManualClock clock;
  std::atomic<int> expiries = 0;
  os::Timer timer("test", [&](const os::Event&) { ++expiries; });
  timer.Start(10s);
  timer.Start(60s);
  clock.Advance(59s);
  ASSERT_TRUE(clock.AwaitWait(1s));
  EXPECT_EQ(expiries, 0);
  clock.Advance(1s);
  EXPECT_TRUE(Becomes([&] { return expiries.load(); }, 1));

  timer.Start(1s);
  timer.Cancel();
  clock.Advance(1h);
  timer.Start(5s);
  ASSERT_TRUE(clock.AwaitWait(5s));
  timer.Stop();
  EXPECT_EQ(expiries, 1);
  EXPECT_FALSE(timer.Start(0s));
}

// A delay counts the time that passes; a moment of the calendar follows the wall clock, and its
// waiter hears of every setting of that clock.
TEST(TimerTest, ADelayIgnoresTheWallClockAndAMomentFollowsIt) {
  struct Case {
    bool at_moment;
    Duration set_by;  // The wall clock, 0 for none.
    Duration passed;  // After that.
    bool expires;
  };
  const Case cases[] = {
      {false, 0s, 59s, false},  {false, 0s, 60s, true}, {false, -24h, 59s, false},
      {false, 24h, 59s, false}, {true, 0s, 59s, false}, {true, 0s, 60s, true},
      {true, 61s, 0s, true},    {true, -24h, 0s, true}, {true, 30s, 0s, true},
  };
  os::ManualClock clock;
  for (const auto& [at_moment, set_by, passed, expires] : cases) {
    SCOPED_TRACE(testing::Message() << at_moment << " " << set_by.count() << " " << passed.count());
    std::atomic<int> expiries = 0;
    os::Timer timer("test", [&](const os::Event&) { ++expiries; });
    if (at_moment) {
      timer.StartAt(os::Now() + 60s, os::WallClockSets());
      ASSERT_TRUE(clock.AwaitWait(os::Now() + 60s));
    } else {
      timer.Start(60s);
      ASSERT_TRUE(clock.AwaitWait(60s));
    }
    if (set_by != 0s) clock.SetNow(os::Now() + set_by);
    clock.Advance(passed);
    if (expires) {
      EXPECT_TRUE(Becomes([&] { return expiries.load(); }, 1));
    } else {
      ASSERT_TRUE(at_moment ? clock.AwaitWait(os::Now() + 60s - passed - set_by)
                            : clock.AwaitWait(60s - passed));
      EXPECT_EQ(expiries, 0);
    }
  }
}

TEST_F(PlatformTest, ANamedObjectHasOneHolderAtATime) {
  constexpr auto kScope = os::NamedObject::Scope::kInstallation;
  os::NamedObject first;
  os::NamedObject second;
  ASSERT_EQ(first.Create(u"../a\\name", kScope), S_OK);
  EXPECT_EQ(second.Create(u"../a\\name", kScope), E_ALREADY_EXISTS);
  EXPECT_TRUE(os::NamedObject::Exists(u"../a\\name", kScope));
  first.Close();
  EXPECT_FALSE(os::NamedObject::Exists(u"../a\\name", kScope));
  EXPECT_EQ(second.Create(u"../a\\name", kScope), S_OK);
}

TEST_F(PlatformTest, RegistryNamesIgnoreCaseAndDeletingTakesOnlyTheSubtree) {
  const RegKey key(Hive::kLocalMachine, u"Test\\\u00C4pfel");
  ASSERT_EQ(key.Child(u"Below").Set(u"", Text(u"default")), S_OK);
  ASSERT_EQ(key.Set(u"Name", 1u), S_OK);
  const RegKey sibling(Hive::kLocalMachine, u"Test\\\u00C4pfel2");
  ASSERT_EQ(sibling.Create(), S_OK);

  const RegKey same(Hive::kLocalMachine, u"\\TEST\\\\\u00E4PFEL\\");
  EXPECT_EQ(same.GetDword(u"nAME"), 1u);
  EXPECT_EQ(same.GetText(u"Name"), std::nullopt);
  EXPECT_EQ(same.Child(u"below").GetText(u""), u"default");
  EXPECT_FALSE(RegKey(Hive::kCurrentUser, u"Test").Exists());

  ASSERT_EQ(same.Delete(), S_OK);
  EXPECT_FALSE(key.Child(u"Below").Exists());
  EXPECT_TRUE(sibling.Exists());
}

TEST_F(PlatformTest, AWatchSeesWhatAnotherProcessChangesBelowItsKey) {
  const RegKey key(Hive::kLocalMachine, u"Watched");
  os::Event key_changed;
  os::Event subtree_changed;
  std::unique_ptr<os::RegWatch> watches[2];
  ASSERT_EQ(key.Child(u"Deep").Create(), S_OK);
  ASSERT_EQ(os::RegWatch::Create(key, false, key_changed, watches[0]), S_OK);
  ASSERT_EQ(os::RegWatch::Create(key, true, subtree_changed, watches[1]), S_OK);

  ASSERT_EQ(RunToEnd({Program("zvctl"), "reg", "set", "HKLM\\Watched\\Deep", "A", "1"}).status, 0);
  EXPECT_TRUE(subtree_changed.Wait(kPatience));
  EXPECT_FALSE(key_changed.IsSet());
  key.Delete();
  EXPECT_TRUE(key_changed.Wait(kPatience));
}

TEST_F(PlatformTest, PathTokensNestButDoNotLoop) {
  const RegKey tokens(Hive::kLocalMachine, kPathTokenKey);
  tokens.Set(u"Inner", Text(u"%KQDATA%\\inner"));
  tokens.Set(u"Loop", Text(u"%Loop%"));
  EXPECT_EQ(ExpandPathToken(u"%inner%\\%KQSETDB%"), Concat(os::Root(), u"\\inner\\settings"));
  for (const TextView bad : {u"%Loop%", u"%Unknown%", u"%INSTALLDIR"}) {
    EXPECT_EQ(ExpandPathToken(bad), std::nullopt);
  }
}

TEST_F(PlatformTest, ResourcesAreFoundByLanguageWithEnglishAsTheLastResort) {
  for (const TextView language : {u"en", u"de"}) {
    os::CreateDirectoryPath(root_.Path(language), os::Sharing::kReadable);
    os::WriteFile(root_.Path(Concat(language, u"/a.loc")),
                  "# 1 = no\n1 = " + ToUtf8(language) + " = yes\\nmore\r\n",
                  os::Sharing::kReadable);
  }
  const auto text_for = [&](const char* locale) {
    setenv("LC_ALL", locale, 1);
    return ResourceFile::LoadLocalized(root_.Path(u""), u"a.loc").value().LoadString(1);
  };
  EXPECT_EQ(text_for("de_CH.UTF-8"), u"de = yes\nmore");
  EXPECT_EQ(text_for("fr_FR"), u"en = yes\nmore");
}

TEST_F(PlatformTest, TheErrorEventLogHoldsBackRepeatsAndMovesOnAtItsBound) {
  os::ManualClock clock;
  const auto raise = [] { RaiseFailure(E_FAIL); };
  for (int i = 0; i < 5; ++i) raise();
  EXPECT_EQ(ErrorEvents().size(), 1u);
  clock.Advance(999ms);
  raise();
  clock.Advance(1ms);
  raise();
  std::string log;
  ASSERT_EQ(os::ReadFile(os::ErrorEventLog(), log), S_OK);
  EXPECT_THAT(log, testing::EndsWith(" left-out=5\n"));
  EXPECT_EQ(ErrorEvents().size(), 7u);

  constexpr std::uint64_t kBound = 1 << 20;
  const Text old = Concat(os::ErrorEventLog(), u".old");
  for (DWORD sub_code = 0; !os::FileExists(old) && sub_code < kBound; ++sub_code) {
    RaiseErrorEvent({.code = u"9", .sub_code = sub_code, .result = E_FAIL});
  }
  for (const Text& file : {os::ErrorEventLog(), old}) {
    os::FileInfo info;
    ASSERT_EQ(os::GetFileInfo(file, info), S_OK);
    EXPECT_LE(info.size, kBound);
  }
  EXPECT_EQ(ErrorEvents().size(), 1u);
}

TEST_F(PlatformTest, AStandardUsersEventsAreHisAndKeepToALogOfHisOwn) {
  constexpr os::UserId kStandardUser = 65534;
  os::ManualClock clock;
  const auto raise = [](std::optional<os::UserId> user) {
    const auto served = user ? std::make_optional<ServedUser>(*user, *user == 0) : std::nullopt;
    RaiseFailure(E_FAIL);
  };
  const auto lines_of = [](const Text& log) {
    std::string text;
    os::ReadFile(log, text);
    return text;
  };
  raise(kStandardUser);
  raise(0);  // Not his repeat, though within the second.
  raise(kStandardUser);
  clock.Advance(1s);
  raise(kStandardUser);
  raise(std::nullopt);  // The process's own.

  const std::string his = lines_of(os::ErrorEventLogOf(kStandardUser));
  EXPECT_EQ(std::ranges::count(his, '\n'), 2);
  EXPECT_THAT(his, testing::EndsWith(" user=65534 left-out=1\n"));
  const std::string roots = lines_of(os::ErrorEventLog());
  EXPECT_EQ(std::ranges::count(roots, '\n'), 2);
  EXPECT_THAT(roots, testing::HasSubstr(" user=0\n"));
  EXPECT_THAT(roots, testing::EndsWith(" user=" + std::to_string(os::CurrentUser()) + "\n"));
}

}  // namespace
}  // namespace zv::test
