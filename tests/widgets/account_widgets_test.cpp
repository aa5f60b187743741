#include <httplib.h>

#include <filesystem>

#include "platform/os/files.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/change_listener.h"
#include "src/common/current_user.h"
#include "src/widgets/qor_widget_feed.h"
#include "src/widgets/widget_files.h"
#include "tests/widgets/online_service.h"
#include "tests/widgets/widget_test.h"

namespace zv::test {
namespace {

using enum WidgetState;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

constexpr DWORD kFamily = id::FamilyAccount;
constexpr DWORD kBackup = id::BackupAccount;

class AccountWidgetsTest : public WidgetTest {
 protected:
  // The backup widget has no server unless a test gives it one.
  AccountWidgetsTest() { UseServer(kFamily, server_.BaseUrl(kFamily)); }
  ~AccountWidgetsTest() override { EndClient(); }

  void SetUp() override {
    WidgetTest::SetUp();
    for (const DWORD widget : {kFamily, kBackup}) {
      Element(widget)->Subscribe(
          MakeRef<ChangeListener>([&count = refreshes_[widget]] { ++count; }), 0);
    }
  }

  void UseServer(DWORD widget, const std::string& url) {
    Store(Concat(u"Suite\\QorWidgets\\", widget), u"BaseURL", FromUtf8(url));
  }

  static WidgetState StateIn(const PropertyBag& bag) {
    return WidgetState{bag.Get<std::int32_t>(widget_key::State).value_or(0)};
  }

  // The state that the command answers with.
  WidgetState BeginLogin(const char* password = kPassword, DWORD widget = kFamily) {
    OptionalBag out;
    EXPECT_EQ(Act(widget, widget_op::LogIn, {{0, FromUtf8(kUser)}, {1, FromUtf8(password)}}, &out),
              S_OK);
    return StateIn(out.value());
  }

  // The state after the refresh that `cause` brings about.
  WidgetState StateAfter(const std::function<void()>& cause, DWORD widget = kFamily) {
    const int before = refreshes_[widget];
    cause();
    EXPECT_TRUE(Eventually([&] { return refreshes_[widget] > before; }));
    return StateIn(Data(widget));
  }

  WidgetState LogIn(const char* password = kPassword, DWORD widget = kFamily) {
    return StateAfter([&] { EXPECT_EQ(BeginLogin(password, widget), kPending); }, widget);
  }

  WidgetState RefreshIn(Duration delay) {
    EXPECT_TRUE(clock_.AwaitWait(delay));
    return StateAfter([&] { clock_.Advance(delay); });
  }

  OptionalBag Summary(DWORD widget = kFamily) { return Data(widget).Get<PropertyBag>(key::Value); }
  static Text CacheFile() {
    return WidgetFile(u"kinwatch\\" + GetCurrentUserSidString() + u".dat");
  }
  bool HoldsPassword() {
    return !Record(kFamily).Get<Bytes>(account_key::Password).value_or(Bytes()).empty();
  }

  os::ManualClock clock_;
  OnlineService server_{root_, OnlineService::Security::kTrusted};
  std::map<DWORD, std::atomic<int>> refreshes_;
};

TEST_F(AccountWidgetsTest, OneLoginServesBothWidgetsAndTheyRefreshOnTheirTimers) {
  UseServer(kBackup, server_.BaseUrl(kBackup));
  EXPECT_EQ(Summary(), std::nullopt);
  EXPECT_EQ(StateAfter([&] { EXPECT_EQ(LogIn(), kFetched); }, kBackup), kFetched);

  const PropertyBag actors{{0, PropertyBag{{1, StringObject{u"Private Bob"}}}}};
  const PropertyBag quota{{0, std::uint64_t{12}}};
  EXPECT_EQ(Summary(),
            (PropertyBag{{0, std::uint8_t{1}}, {1, std::uint8_t{3}}, {2, 30u}, {101, actors}}));
  EXPECT_EQ(Summary(kBackup),
            (PropertyBag{
                {0, std::uint8_t{1}}, {1, std::uint8_t{4}}, {101, quota}, {102, PropertyBag()}}));
  EXPECT_EQ(Data(kFamily).Get<SystemTime>(widget_key::Time), os::UtcNow());
  EXPECT_EQ(Stored(RecordKey(kBackup), u"AccountName"), os::KeyValue(FromUtf8(kUser)));
  EXPECT_EQ(Stored(RecordKey(kFamily), u"Data_LastTimestamp"), os::KeyValue(u"2026-1-31T8:0:0.0"));
  EXPECT_EQ(server_.Requests("/228/login").at(0).headers.at("User-Agent"),
            "Zovalis Security v18.1");

  // The one by its configured frequency, the other by its server's time-to-live.
  ASSERT_TRUE(clock_.AwaitWait(5min));
  EXPECT_EQ(StateAfter([&] { clock_.Advance(5min); }, kBackup), kFetched);
  EXPECT_EQ(server_.Count("/233/summary"), 2);
  EXPECT_EQ(server_.Count("/228/summary"), 1);
  EXPECT_EQ(RefreshIn(25min), kFetched);
  EXPECT_EQ(server_.Count("/228/summary"), 2);
  EXPECT_EQ(server_.Count("/228/login") + server_.Count("/233/login"), 2);
}

TEST_F(AccountWidgetsTest, RefusesIncompleteCommands) {
  OptionalBag out;
  const Text some = u"x";
  for (const PropertyBag& arguments :
       {PropertyBag{{0, some}}, PropertyBag{{1, some}}, PropertyBag{{0, Text()}, {1, some}},
        PropertyBag{{0, some}, {1, Text()}}}) {
    EXPECT_EQ(Act(kFamily, widget_op::LogIn, arguments, &out), E_INVALIDARG);
  }
  EXPECT_EQ(Act(kFamily, widget_op::LogIn, {{0, some}, {1, some}}), E_INVALIDARG);
  EXPECT_EQ(Act(kFamily, widget_op::LogInLikeSibling, {{0, some}}, &out), E_INVALIDARG);
  EXPECT_EQ(Set(kFamily, 1u), E_NOTIMPL);
  EXPECT_EQ(server_.Count(), 0);
  EXPECT_EQ(LogIn(kPassword, kBackup), kNotConfigured);
}

TEST_F(AccountWidgetsTest, AnUntrustedServerNeverSeesThePassword) {
  const OnlineService stranger(root_, OnlineService::Security::kUntrusted);
  UseServer(kFamily, stranger.BaseUrl(kFamily));
  EXPECT_EQ(LogIn(), kNoData);
  EXPECT_EQ(stranger.Count(), 0);

  // Nor has the failure cost the name or the password.
  UseServer(kFamily, server_.BaseUrl(kFamily));
  EXPECT_EQ(RefreshIn(5min), kFetched);
}

TEST_F(AccountWidgetsTest, AnExpiredOrDamagedCookieLeadsToANewLogin) {
  ASSERT_EQ(LogIn(), kFetched);
  server_.ExpireCookies();
  EXPECT_EQ(RefreshIn(30min), kFetched);
  EXPECT_EQ(server_.Count("/228/login"), 2);

  // An expired cookie is no reason to doubt the password while the login cannot be reached.
  server_.ExpireCookies();
  server_.Respond("/228/login", 0);
  EXPECT_EQ(RefreshIn(30min), kNoData);
  server_.Respond("/228/login", 503);
  EXPECT_EQ(RefreshIn(30min), kBadReply);
  server_.Override("/228/login", nullptr);
  EXPECT_EQ(RefreshIn(30min), kFetched);

  EndClient();
  Store(RecordKey(kFamily), u"Cookie", u"#damaged");
  os::WriteFile(CacheFile(), "damaged", os::Sharing::kPrivate);
  SetUp();
  EXPECT_EQ(LogIn(), kFetched);
  EXPECT_NE(Summary(), std::nullopt);
}

TEST_F(AccountWidgetsTest, ALoginKeepsItsCookieWhenTheSummaryGetsNoAnswer) {
  server_.Respond("/228/summary", 0);
  EXPECT_EQ(LogIn(), kNoData);
  // Nor is the password sent again when a request with the cookie gets no answer.
  EXPECT_EQ(RefreshIn(5min), kNoData);
  server_.Override("/228/summary", nullptr);
  EXPECT_EQ(RefreshIn(5min), kFetched);
  EXPECT_EQ(server_.Count("/228/login"), 1);
}

// The login's answer is then the last that the attempt had, and it has accepted the password.
TEST_F(AccountWidgetsTest, ALoginThatIsAcceptedEndsTheFailuresAlsoWhenTheSummaryGetsNoAnswer) {
  for (int i = 1; i < 5; ++i) ASSERT_EQ(LogIn("wrong"), kAuthenticationFailed);
  server_.Respond("/228/summary", 0);
  EXPECT_EQ(LogIn(), kNoData);
  EXPECT_EQ(StoredDword(RecordKey(kFamily), u"Auth_Failed_Attempts"), 0u);
  EXPECT_TRUE(HoldsPassword());
  server_.Override("/228/summary", nullptr);
  EXPECT_EQ(RefreshIn(5min), kFetched);
  EXPECT_EQ(LogIn("wrong"), kAuthenticationFailed);  // The first failure, not the fifth.
}

// Unlike a login that the server never answered, which keeps it.
TEST_F(AccountWidgetsTest, ALoginThatIsAnsweredButCutOffForgetsTheName) {
  server_.Override("/228/login", [](httplib::Response& response) {
    response.set_chunked_content_provider("text/xml", [](std::size_t, httplib::DataSink& sink) {
      sink.write("<authentication", 15);
      return false;
    });
  });
  EXPECT_EQ(LogIn(), kNoData);
  server_.Override("/228/login", nullptr);
  EXPECT_EQ(RefreshIn(5min), kAuthenticationFailed);
  EXPECT_THAT(server_.Requests("/228/login").back().body, StartsWith("un=&pw="));
}

TEST_F(AccountWidgetsTest, NotModifiedLeavesTheCallersReplyAlone) {
  server_.Respond("/228/summary", 304);
  const os::Event abort;
  QorWidgetFeed feed(kFamily, abort);
  ASSERT_EQ(feed.Configure(), S_OK);
  std::string reply = "kept";
  EXPECT_EQ(feed.GetData(reply), S_OK);
  EXPECT_EQ(feed.status(), 304u);
  EXPECT_EQ(reply, "kept");
}

TEST_F(AccountWidgetsTest, BadRepliesEndInTheirStateAndLeaveTheLastGoodSummary) {
  const auto status = [](int code) {
    return [code](httplib::Response& response) { response.status = code; };
  };
  const auto stream = [](bool endless) {
    return [endless](httplib::Response& response) {
      response.set_chunked_content_provider(
          "text/xml", [endless](std::size_t, httplib::DataSink& sink) {
            const std::string piece = kActivity + std::string(65536, ' ');
            return sink.write(piece.data(), piece.size()) && endless;
          });
    };
  };
  const std::tuple<const char*, OnlineService::Handler, WidgetState> cases[] = {
      {"not modified", status(304), kFetched},
      {"not found", status(404), kNoData},
      {"server error", status(500), kBadReply},
      {"malformed", [](httplib::Response& response) { response.body = "<activity"; }, kBadReply},
      {"no date",
       [](httplib::Response& response) {
         response.headers.clear();
         response.body = "<activity-response/>";
       },
       kBadReply},
      {"cut off", stream(false), kBadReply},
      {"endless", stream(true), kBadReply}};

  ASSERT_EQ(LogIn(), kFetched);
  const OptionalBag good = Summary();
  for (const auto& [name, handler, state] : cases) {
    server_.Override("/228/summary", handler);
    EXPECT_EQ(RefreshIn(30min), state) << name;
    EXPECT_EQ(Summary(), good) << name;
  }

  // The endless reply is kept as it came, up to the size limit, which its headers count in too.
  Entropy entropy;
  ASSERT_EQ(Entropy::Derive(kUser, kPassword, entropy), S_OK);
  std::string kept;
  ASSERT_EQ(ReadAndUnprotectFile(CacheFile() + u".err", entropy, kept), S_OK);
  EXPECT_THAT(kept, StartsWith(kActivity));
  constexpr std::size_t kLimit = VRAX_WinHttpClient::kMaxResponseSize;
  EXPECT_GT(kept.size(), kLimit - 1024);
  EXPECT_LE(kept.size(), kLimit);
}

// A reply that the network cuts, at any length, is kept as far as it came, and is not read: from a
// few bytes on, its start alone would pass for a summary.
TEST_F(AccountWidgetsTest, AReplyCutShortIsKeptAsItCameAndNotRead) {
  const std::string whole = kActivity + std::string(400000, ' ');
  ASSERT_EQ(LogIn(), kFetched);
  const OptionalBag good = Summary();
  Entropy entropy;
  ASSERT_EQ(Entropy::Derive(kUser, kPassword, entropy), S_OK);
  for (const std::size_t cut : {std::size_t{20}, std::size_t{30000}, std::size_t{300000}}) {
    server_.Override("/228/summary", [&whole, cut](httplib::Response& response) {
      response.set_content_provider(
          whole.size(), "text/xml",
          [&whole, cut](std::size_t, std::size_t, httplib::DataSink& sink) {
            sink.write(whole.data(), cut);
            return false;
          });
    });
    EXPECT_EQ(RefreshIn(30min), kBadReply) << cut;
    EXPECT_EQ(Summary(), good) << cut;
    std::string kept;
    ASSERT_EQ(ReadAndUnprotectFile(CacheFile() + u".err", entropy, kept), S_OK) << cut;
    EXPECT_EQ(kept.size(), cut);
    EXPECT_TRUE(kept == whole.substr(0, cut)) << cut;
  }
}

// A reply that only the end of its connection ends, cut there without close_notify, is not read
// either, although what came of it would pass for a summary.
TEST_F(AccountWidgetsTest, ASummaryCutWithoutCloseNotifyIsKeptAsItCameAndNotRead) {
  using enum TlsReplies::End;
  TlsReplies replies(root_);
  UseServer(kFamily, replies.BaseUrl() + "228/");
  const std::string head = std::string("HTTP/1.1 200 OK\r\nDate: ") + kServerDate + "\r\n";
  replies.Answer("/228/login",
                 head + "Set-Cookie: session=" + kCookieSecret + "\r\nContent-Length: 0\r\n\r\n",
                 kCloseNotify);
  replies.Answer("/228/summary",
                 head +
                     "\r\n<activity-response time-to-live=\"30\"><actor name=\"Private Ann\"/>"
                     "</activity-response>",
                 kCloseNotify);
  ASSERT_EQ(LogIn(), kFetched);
  const OptionalBag good = Summary();

  const std::string cut = kActivity + std::string(100, ' ');
  replies.Answer("/228/summary", head + "\r\n" + cut, kCutConnection);
  EXPECT_EQ(RefreshIn(30min), kBadReply);
  EXPECT_EQ(Summary(), good);
  Entropy entropy;
  ASSERT_EQ(Entropy::Derive(kUser, kPassword, entropy), S_OK);
  std::string kept;
  ASSERT_EQ(ReadAndUnprotectFile(CacheFile() + u".err", entropy, kept), S_OK);
  EXPECT_EQ(kept, cut);
}

TEST_F(AccountWidgetsTest, TheServersCodeForARefusedAccountDependsOnTheWidget) {
  UseServer(kBackup, server_.BaseUrl(kBackup));
  for (const auto& [widget, code, state] : {std::tuple{kFamily, "1003", kAccountRefused},
                                            {kFamily, "1000", kAuthenticationFailed},
                                            {kBackup, "1000", kAccountRefused},
                                            {kBackup, "1003", kAuthenticationFailed}}) {
    server_.Respond("/" + std::to_string(widget) + "/login", 401,
                    std::string("<authentication-response><error code='") + code +
                        "'><error-code>" + code +
                        "</error-code></error></authentication-response>");
    EXPECT_EQ(LogIn(kPassword, widget), state) << widget << " " << code;
  }
  EXPECT_FALSE(HoldsPassword());
}

TEST_F(AccountWidgetsTest, FiveFailuresLockTheWidgetFor600Seconds) {
  const auto lock = [&] {
    for (int i = 1; i < 5; ++i) ASSERT_EQ(LogIn("wrong"), kAuthenticationFailed);
    ASSERT_EQ(LogIn("wrong"), kLockedOut);
  };
  lock();
  RestartClient();
  clock_.Advance(599s);
  EXPECT_EQ(BeginLogin(), kLockedOut);
  EXPECT_EQ(server_.Count("/228/login"), 5);
  clock_.Advance(1s);
  lock();

  // A clock that is turned back must not make the lock last longer.
  clock_.SetNow(os::Now() - 1h);
  EXPECT_EQ(LogIn(), kFetched);
  EXPECT_EQ(StoredDword(RecordKey(kFamily), u"Auth_Failed_Attempts"), 0u);
}

TEST_F(AccountWidgetsTest, FreshCachedDataServesALoginUntilItExpires) {
  ASSERT_EQ(LogIn(), kFetched);
  RestartClient();
  clock_.Advance(2min);
  EXPECT_EQ(BeginLogin(), kFetched);
  EXPECT_NE(Summary(), std::nullopt);
  EXPECT_EQ(server_.Count("/228/summary"), 1);
  // A new session counts with the frequency until the server has named its time-to-live again.
  EXPECT_EQ(RefreshIn(3min), kFetched);
  EXPECT_EQ(server_.Count("/228/login"), 1);
}

TEST_F(AccountWidgetsTest, TheLongestTimeToLiveDoesNotOverflow) {
  server_.Respond("/228/summary", 200, "<activity-response time-to-live='71583'/>");
  ASSERT_EQ(LogIn(), kFetched);
  server_.Respond("/228/summary", 200, "<activity-response time-to-live='4294967295'/>");
  EXPECT_EQ(RefreshIn(71583min), kFetched);
  EXPECT_EQ(StoredDword(RecordKey(kFamily), u"Data_TTL"), DWORD{INT32_MAX});
  clock_.Advance(std::chrono::years(1));
  EXPECT_EQ(BeginLogin(), kFetched);
}

TEST_F(AccountWidgetsTest, ASignOutHoldsAgainstTheRefreshItOvertakes) {
  ASSERT_EQ(LogIn(), kFetched);
  server_.Stall("/228/summary");
  ASSERT_TRUE(clock_.AwaitWait(30min));
  clock_.Advance(30min);
  ASSERT_TRUE(Becomes([&] { return server_.Count("/228/summary"); }, 2));
  EXPECT_EQ(Act(kFamily, widget_op::SignOut), S_OK);
  StateAfter([&] { server_.Resume(); });

  EXPECT_FALSE(HoldsPassword());
  EXPECT_EQ(Record(kFamily).Get<bool>(account_key::Connected), false);
  EXPECT_EQ(Stored(RecordKey(kFamily), u"Cookie"), os::KeyValue(Text()));
  OptionalBag out;
  EXPECT_EQ(Act(kFamily, widget_op::LogInLikeSibling, {{0, FromUtf8(kUser)}}, &out), S_OK);
  clock_.Advance(1h);
  EndClient();
  EXPECT_EQ(server_.Count("/228/summary"), 2);
  EXPECT_EQ(refreshes_[kFamily], 2);
}

TEST_F(AccountWidgetsTest, ASignOutNeitherHidesARefusalNorLosesTheNextLogin) {
  server_.Stall("/228/login");
  BeginLogin("wrong");
  ASSERT_TRUE(Becomes([&] { return server_.Count("/228/login"); }, 1));
  EXPECT_EQ(Act(kFamily, widget_op::SignOut), S_OK);
  BeginLogin("wrong too");
  server_.Resume();
  ASSERT_TRUE(Becomes([&] { return refreshes_[kFamily].load(); }, 2));
  EXPECT_EQ(StoredDword(RecordKey(kFamily), u"Auth_Failed_Attempts"), 2u);
}

TEST_F(AccountWidgetsTest, ALoginThatOvertakesARefusalCountsUnlessThatOneLocks) {
  const auto overtake = [&] {
    const int logins = server_.Count("/228/login");
    server_.Stall("/228/login");
    BeginLogin("wrong");
    ASSERT_TRUE(Becomes([&] { return server_.Count("/228/login"); }, logins + 1));
    BeginLogin();
  };
  for (int i = 1; i < 5; ++i) ASSERT_EQ(LogIn("wrong"), kAuthenticationFailed);
  overtake();
  EXPECT_EQ(StateAfter([&] { server_.Resume(); }), kLockedOut);
  EXPECT_FALSE(HoldsPassword());

  clock_.Advance(600s);
  overtake();
  server_.Resume();
  EXPECT_TRUE(Eventually([&] { return StateIn(Data(kFamily)) == kFetched; }));
  EXPECT_EQ(server_.Count("/228/login"), 7);
}

TEST_F(AccountWidgetsTest, PagesCarryTheTokenOrElseTheAccountName) {
  Store(u"Suite\\QorWidgets\\228", u"env", u"test");
  Store(RecordKey(kFamily), u"AccountName", u"ann");
  const std::string site = "https://family.zovalis.example/";
  EXPECT_THAT(PageOpenedBy(kFamily, widget_op::OpenEventPage),
              AllOf(StartsWith(site + "login?plang="), HasSubstr("&env=test&product="),
                    EndsWith("&accountid=ann")));
  EXPECT_THAT(PageOpenedBy(kFamily, widget_op::OpenNewAccountPage),
              StartsWith(site + "new-account?"));
  EXPECT_THAT(PageOpenedBy(kFamily, widget_op::OpenForgottenPasswordPage),
              StartsWith(site + "forgotten-password?"));
  EXPECT_EQ(server_.Count(), 0);

  ASSERT_EQ(LogIn(), kFetched);
  server_.ExpireCookies();
  for (int i = 0; i < 2; ++i) {
    EXPECT_THAT(PageOpenedBy(kFamily, widget_op::OpenEventPage),
                AllOf(StartsWith(site + "event?"), EndsWith("&sso=token%2Bsecret")));
  }
  EXPECT_EQ(server_.Count("/228/login"), 2);  // The renewed cookie has served the second time.
  Unstore(u"Zovalis\\QorWidgets\\URLs\\228", u"NewAccount");
  EXPECT_EQ(Act(kFamily, widget_op::OpenNewAccountPage), E_FAIL);
}

TEST_F(AccountWidgetsTest, NoSecretReachesAFileOrTheTrace) {
  trace::SetLevel(trace::Level::kVerbose);
  testing::internal::CaptureStderr();
  UseServer(kBackup, server_.BaseUrl(kBackup));
  StateAfter([&] { LogIn(); }, kBackup);
  EXPECT_THAT(PageOpenedBy(kFamily, widget_op::OpenEventPage), HasSubstr("sso="));
  server_.Respond("/228/summary", 200, "<Private Bob");
  RefreshIn(30min);
  EndClient();
  std::map<std::string, std::string> places{{"trace", testing::internal::GetCapturedStderr()}};
  EXPECT_THAT(places["trace"], HasSubstr("request for /228/token"));

  for (const Text& folder : {os::Root(), os::UserDataFolder()}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(os::NativePath(folder))) {
      if (entry.is_regular_file()) {
        os::ReadFile(FromUtf8(entry.path().native()), places[entry.path()]);
      }
    }
  }
  for (auto& [place, contents] : places) {
    std::erase(contents, '\0');  // Which makes UTF-16 searchable too.
    for (const char* secret : {"c0rrect", "secret", "Private Bob"}) {
      EXPECT_EQ(contents.find(secret), contents.npos) << secret << " is in " << place;
    }
  }
}

// The clock stands still, so nothing here can be waiting out a time-out.
TEST_F(AccountWidgetsTest, ShutdownEndsARefreshThatIsUnderWay) {
  server_.Stall("/228/summary");
  BeginLogin();
  ASSERT_TRUE(Becomes([&] { return server_.Count("/228/summary"); }, 1));
  EndClient();
  EXPECT_EQ(apps::CountModuleObjects(), 0);
  EXPECT_EQ(Stored(RecordKey(kFamily), u"LastConnection"), os::KeyValue(u"0-0-0T0:0:0.0"));
}

TEST_F(AccountWidgetsTest, AListenerMayShutTheCacheDownFromTheWorker) {
  os::Event done;
  Element(kFamily)->Subscribe(MakeRef<ChangeListener>([&] {
                                apps::CreateObject<IClientElementCache>(kDataProviderModule,
                                                                        kClientElementCacheClass)
                                    ->Shutdown();
                                done.Set();
                              }),
                              0);
  BeginLogin();
  ASSERT_TRUE(Eventually([&] { return done.IsSet(); }));
  EndClient();
  EXPECT_TRUE(Becomes(apps::CountModuleObjects, 0));
}

}  // namespace
}  // namespace zv::test
