#include <future>

#include "platform/kq/lock_order.h"
#include "platform/os/event_handle.h"
#include "platform/os/named_object.h"
#include "sdk/suite/antispam.h"
#include "sdk/suite/global_events.h"
#include "sdk/suite/message_handler.h"
#include "src/client/actions/guid_text.h"
#include "src/client/actions/ui_shared_stub.h"
#include "src/common/siblings.h"
#include "tests/client/action_test.h"
#include "tests/support/process.h"

namespace zv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr Guid kCommandEvent = "{B55D031D-8DDD-4A1B-9998-99583461BAF0}"_guid;
constexpr Guid kSwitchEvent = "{C549D8DA-60DB-4A4F-888E-0A8DEF7027B8}"_guid;

// 1 is a DWORD, 1i an int and 1w a 64-bit number; 'a' is a text and <a> a text object.
std::string Spell(const Value& value) {
  std::string text;
  if (const auto* bag = value.As<PropertyBag>()) {
    for (const auto& [key, item] : bag->entries()) {
      text += (text.empty() ? "" : " ") + std::to_string(key) + ":" + Spell(item);
    }
    return "{" + text + "}";
  }
  if (const auto* list = value.As<ObjectList>()) {
    for (const Value& item : *list) text += Spell(item);
    return "[" + text + "]";
  }
  text = ToUtf8(*value.TextForm());
  if (value.As<Text>()) return "'" + text + "'";
  if (value.As<StringObject>()) return "<" + text + ">";
  return text + (value.As<int>() ? "i" : value.As<std::uint64_t>() ? "w" : "");
}

// The user-interface processes of session 7, on real channels and global events.
class Peers final : public Object<IMessageHandler, IGlobalEventSink> {
 public:
  void Start() {
    constexpr Guid kGetProcessId = "{0B724835-D4CB-4014-AD03-7157FFB002B1}"_guid;
    const auto tell_id = MakeHandler([](const Peer&, const PropertyBag&, OptionalBag& reply) {
      reply = PropertyBag{{0, 4711u}};
      return S_OK;
    });
    Ref<IIpc> ipc;
    CreateIpcObject(ipc);
    for (const Window& window : kWindows) {
      Ref<IServerChannel>& channel = channels_.emplace_back();
      ASSERT_EQ(ipc->CreateServer(window.channel, channel), S_OK);
      channel->RegisterHandler(window.request, this);
      channel->RegisterHandler(kGetProcessId, tell_id);
      ASSERT_EQ(channel->Start(), S_OK);
    }
    Ref<IGlobalEvents> events;
    CreateGlobalEventObject(events);
    ASSERT_EQ(events->GetSubscriber(subscriber_), S_OK);
    for (const Guid& event : {kCommandEvent, kSwitchEvent}) {
      ASSERT_EQ(subscriber_->Subscribe(event, this, IGlobalEventSubscriber::Role::kAnswerer,
                                       cookies_.emplace_back()),
                S_OK);
    }
  }

  void Stop() {
    for (const auto& channel : channels_) channel->Close();
    for (const DWORD cookie : cookies_) subscriber_->Unsubscribe(cookie);
    subscriber_ = nullptr;
  }

  std::string TakeHeard() {
    const std::lock_guard lock(mutex_);
    return std::exchange(heard_, {});
  }

  std::atomic<bool> accepts_commands = true;

 private:
  struct Window {
    const char* name;
    TextView channel;
    Guid request;
  };

  static constexpr Window kWindows[] = {
      {"panel", u"{436E95FE-192E-469f-8F34-5038FBA89BF4}7",
       "{7558CD7E-89F0-4C84-BCDA-ED9713E0DF91}"_guid},
      {"messages", u"RaRareSession_MessageCenter_07",
       "{1A563770-AD27-4FD1-8686-C8C51733D018}"_guid},
      {"options", u"RaRareSession_Options_07", "{D3BA1778-BA32-41D0-BD25-B67DB0E13E5B}"_guid},
      {"scanless", u"RaRareSession_Scanless_07", "{295EC76D-9CE4-4ACA-99D2-4A116E9644AD}"_guid},
  };

  HRESULT OnMessage(const Guid& message, const Peer&, const OptionalBag& request,
                    OptionalBag&) override {
    Hear(std::ranges::find(kWindows, message, &Window::request)->name, request);
    return S_OK;
  }

  void OnEvent(GlobalEvent& event) override {
    Hear((event.id == kCommandEvent ? "command/" : "switch/") + std::to_string(event.flags),
         event.data);
    event.reply = PropertyBag{{3, accepts_commands.load()}};
    event.result = -9;
  }

  void Hear(const std::string& who, const OptionalBag& what) {
    const std::lock_guard lock(mutex_);
    heard_ += what ? who + " " + Spell(*what) : who;
  }

  std::vector<Ref<IServerChannel>> channels_;
  Ref<IGlobalEventSubscriber> subscriber_;
  std::vector<DWORD> cookies_;
  LeafMutex mutex_{"the messages heard"};
  std::string heard_;
};

class DispatcherTest : public ActionTest {
 protected:
  DispatcherTest() { setenv("XDG_SESSION_ID", "7", 1); }
  ~DispatcherTest() override { peers_->Stop(); }

  // Runs the action, and waits until its peer, whichever kind that is, has been told just that.
  testing::AssertionResult Tells(DWORD action, OptionalBag arguments, const std::string& message) {
    testing::internal::CaptureStderr();
    const HRESULT result = Run(action, std::move(arguments));
    std::string told(ToUtf8(Trim(FromUtf8(testing::internal::GetCapturedStderr()))));
    if (result != S_OK) return testing::AssertionFailure() << Hex(result);
    for (const TextView element : {u"Run", u"SetUp", u"BuyStorage"}) {
      const Text key = AppendPath(u"Suite\\Backup", element);
      if (StoredDword(key, u"Launches") != 1u) continue;
      told += "backup " + ToUtf8(element);
      Unstore(key, u"Launches");
    }
    if (Eventually([&] { return !(told += peers_->TakeHeard() + TakeRun()).empty(); }) &&
        told == message) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the peer was told: " << told;
  }

  const Ref<Peers> peers_ = MakeRef<Peers>();
};

TEST_F(DispatcherTest, EveryActionReachesItsPeer) {
  peers_->Start();
  RegisterBrowser(u"http", MakeProgram(u"browser.exe"));
  Offer(kToggleComponent, [](const Guid& iid, void** out) {
    return CreateObjectFromModule(ModuleFolder::kInstallation, kToggleModule, kToggleComponent, iid,
                                  out);
  });

  const PropertyBag window{{4, std::uint64_t{0x1'0000'002A}}};
  const PropertyBag list{{5, ObjectList{PropertyBag{{0, 9u}}}}};
  const std::string rules = "Zovalis Security rules: page ";
  struct Case {
    DWORD action;
    OptionalBag arguments;
    std::string message;
  };
  const Case cases[] = {
      {1002, {}, "switch/2 {0:'/QUICK' 2:7}"},
      {1003, window, "switch/2 {0:'/L' 1:4294967338w 2:7}"},
      {1004, PropertyBag{{3, 1u}}, "switch/5 {2:7}"},
      {1005, window, "Tool: mode 1, over window 42"},
      {1006, {}, "messages"},
      {1006, PropertyBag{{5, Text(u"/view")}}, "messages {5:'/view'}"},
      {1007, window, "messages {5:</catid {5A002166-E96D-4817-BA3C-379555140F57}>}"},
      {1008, {}, "messages {5:</catid {5A002166-E96D-4817-BA3C-379555140F57}>}"},
      {1009, {}, "messages {5:</catid {002F1D4B-400A-4BC3-82D4-2BAB1B0E8870}>}"},
      {1010, {}, "messages {5:</catid {300C45C0-ACA0-45DE-BEDA-83A7900F1617}>}"},
      {1011, {}, "messages {5:</catid {29878629-E137-4F63-A89F-288288AE4ABB}>}"},
      {1012, PropertyBag{{5, Text(u"printer")}}, "Network map: \"printer\""},
      {1013, {}, "browser.exe[https://www.zovalis.example/support]"},
      {1014, {}, "UI module: mode 1, flags 0, over window 65552"},
      {1015, {}, "browser.exe[https://www.zovalis.example/security-news]"},
      {1016, window, "panel {0:{0B373551-AADD-451B-B1AB-A6AD72097AD5} 1:1 4:1}"},
      {1017, {}, "options {5:0}"},
      {1017, PropertyBag{{5, 3u}}, "options {5:3}"},
      {1017, PropertyBag{{5, Text(u"3")}}, "options {5:<3>}"},
      {1018, window, "Scan task: arguments 1, over window 42"},
      {1019, window, rules + "2, over window 42"},
      {1020, window, rules + "3, over window 42"},
      {1021, window, rules + "4, over window 42"},
      {1022, window, rules + "5, over window 42"},
      {1023, window, rules + "6, over window 42"},
      {1024, window, "Zovalis Security uncommon rules: page 0, over window 42"},
      {1025, window, rules + "0, over window 42"},
      {1026, window, rules + "1, over window 42"},
      {1027, window, rules + "7, over window 42"},
      {1028, window, "panel {0:{5D307D63-5395-435D-BA04-D9E50F7EB3E9} 3:42i}"},
      {1029, PropertyBag{{4, 42u}}, "Toggle: on, over window 42"},
      {1030, {}, "Toggle: off, over window 0"},
      {1032, window, "scanless"},
      {1033, {}, "command/5 {0:65552w 1:7 2:[{0:1 1:{1:</QUICK>}}]}"},
      {1034, window, "command/5 {0:4294967338w 1:7 2:[{0:1 1:{1:</L>}}]}"},
      {1035, list, "command/5 {0:65552w 1:7 2:[{0:9}]}"},
      {1036, {}, "command/5 {0:65552w 1:7 2:[{0:7 1:{}}]}"},
      {1037, {}, "backup Run"},
      {1038, {}, "command/5 {0:65552w 1:7 2:[{0:5 1:{}}]}"},
      {1039, {}, "command/5 {0:65552w 1:7 2:[{0:4 1:{}}]}"},
      {1040, {}, "command/5 {0:65552w 1:7 2:[{0:2 1:{}}]}"},
      {1041, {}, "command/5 {0:65552w 1:7 2:[{0:6 1:{}}]}"},
      {1042, {}, "command/5 {0:65552w 1:7 2:[{0:3 1:{}}]}"},
      {1043, list, "command/5 {0:65552w 1:7 2:[{0:9}]}"},
      {1044, window, "backup SetUp"},
      {1046, window, rules + "8, over window 42"},
      {1047, {}, "backup BuyStorage"},
      {1048, {}, "panel {0:{325980EC-F1DD-446F-905C-224BCE3F3F32} 2:0 3:65552i}"},
      {1050, window, "panel {0:{381540C9-C249-4F18-B443-60F4CCE7E44A}}"},
  };
  for (const auto& [action, arguments, message] : cases) {
    EXPECT_TRUE(Tells(action, arguments, message)) << action << " should tell " << message;
  }
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

TEST_F(DispatcherTest, AFailingActionRaisesOneEventWithItsSubCode) {
  Withhold(kUiModule, kUiModuleClass, rc::kOk);
  Withhold(kNetworkMapModule, kNetworkMapClass);
  Withhold(kRulesModule, kRulesClass);
  const std::pair<DWORD, HRESULT> cases[] = {
      {1001, E_NOTIMPL},
      {1031, E_NOTIMPL},
      {1045, E_NOTIMPL},
      {1049, E_NOTIMPL},
      {1051, E_NOTIMPL},
      {action::RunTool, E_FAIL},  // It needs arguments.
      {action::ShowMessageCenter, kNoSuchChannel},
      {action::ShowOptions, E_FAIL},
      {action::ShowScanless, E_FAIL},
      {action::RunUiModule, E_POINTER},
      {action::ShowNetworkMap, ResultToHResult(rc::kPathNotFound)},
      {action::ShowLaunchRules, E_FAIL},
      {action::ToggleOn, E_FAIL},
      {action::CommandList, E_INVALIDARG},
      {action::OpenFirstBrandPage, E_FAIL},
  };
  std::vector<LoggedEvent> expected;
  // The log writes a repeat of an event once a second at most.
  os::ManualClock clock;
  for (const auto& [action, result] : cases) {
    clock.Advance(1s);
    EXPECT_EQ(Run(action), result) << action;
    expected.push_back({"3040", 40037, result, "101"});
  }
  EXPECT_EQ(MakeElement({{key::FixAction, 1045u}}, 11001)->ExecuteAction(op::Fix, nullptr, nullptr),
            E_NOTIMPL);
  expected.push_back({"3040", 211001, E_NOTIMPL, "101"});
  EXPECT_EQ(ErrorEvents(), expected);
}

TEST_F(DispatcherTest, AnswersOfTheMainUserInterfaceComeBack) {
  peers_->Start();
  OptionalBag out = PropertyBag();
  EXPECT_EQ(Run(action::SwitchDefault, PropertyBag(), &out), S_OK);
  EXPECT_EQ(out, PropertyBag());
  EXPECT_EQ(Run(action::SwitchDefault, PropertyBag{{3, 1u}}, &out), S_OK);
  EXPECT_EQ(out, (PropertyBag{{3, -9}}));

  peers_->accepts_commands = false;
  EXPECT_EQ(Run(action::Command2), E_NOINTERFACE);
}

TEST_F(DispatcherTest, OptionsAreTheElementsOwnAndNeverDelegated) {
  peers_->Start();
  const auto element = MakeElement({{key::UiKind, 24u}, {key::Delegate, id::APCache}});
  EXPECT_EQ(element->ExecuteAction(op::ShowOptions, nullptr, nullptr), S_OK);
  EXPECT_EQ(peers_->TakeHeard(), "options {5:24}");
}

TEST_F(DispatcherTest, PanelRequestsKeepTheCallersKeysAndTheRegisteredMainPanel) {
  peers_->Start();
  PropertyBag request{{2, 5u}, {3, 8}};
  EXPECT_EQ(ShowPanel(42, 0, &request, "{5ABC34AE-1037-4F5D-BF93-B2B74C80B5F7}"_guid), S_OK);
  EXPECT_EQ(peers_->TakeHeard(), "panel {0:{5ABC34AE-1037-4F5D-BF93-B2B74C80B5F7} 1:1 2:5 3:8i}");

  os::RegKey(os::Hive::kLocalMachine, u"SOFTWARE\\Zovalis\\Product\\TPC")
      .Set(u"MainUI", Text(u"11111111-2222-3333-4444-55555555555a"));
  EXPECT_TRUE(
      Tells(action::ShowMainUi, {}, "panel {0:{11111111-2222-3333-4444-55555555555A} 4:1}"));
}

TEST_F(DispatcherTest, APanelWaitsForTheMainUserInterface) {
  os::ManualClock clock;
  os::NamedObject starting;
  ASSERT_EQ(starting.Create(u"UI.IPC.Ready.{93102221-81C0-4c5c-8682-5BE4E92D8A1A}7",
                            os::NamedObject::Scope::kUser),
            S_OK);
  const Duration start = os::Uptime();
  clock.SkipWaits(100ms);
  auto shown = std::async([] { return ShowPanelForWindow(kNoWindow, 1, ui::kExtraPanel); });
  EXPECT_TRUE(clock.AwaitWait(5000ms));
  EXPECT_EQ(os::Uptime() - start, 10s);
  peers_->Start();
  clock.Advance(5000ms);
  EXPECT_EQ(shown.get(), S_OK);
}

TEST_F(DispatcherTest, APanelGivesUpAfterItsRetries) {
  const bool installing = os::HasCommandLineSwitch(u"install");
  if (!installing) {
    const Outcome in_installer =
        RunToEnd({Program("client_tests"), "--gtest_filter=*APanelGivesUp*", "/Install"});
    EXPECT_EQ(in_installer.status, 0) << in_installer.output;
  }
  os::ManualClock clock;
  clock.SkipWaits(installing ? 1000ms : 5000ms);
  EXPECT_EQ(ShowPanelForWindow(kNoWindow, 1, ui::kExtraPanel), kNoSuchChannel);
  EXPECT_EQ(clock.skipped_waits(), installing ? 45 : 24);
}

TEST(GuidTextTest, ReadsEveryUsualFormAndNothingElse) {
  for (const TextView text :
       {u"{0B373551-AADD-451B-B1AB-A6AD72097AD5}", u"{0B373551-AADD-451B-B1AB-A6AD72097AD5",
        u"0b373551-aadd-451b-b1-ab-a6ad72097ad5", u"0B373551AADD451BB1ABA6AD72097AD5"}) {
    EXPECT_EQ(ParseGuidText(text), ui::kMainPanel) << ToUtf8(text);
  }
  for (const TextView text :
       {u"0B373551AADD451BB1ABA6AD72097AD", u"{0B373551-AADD-451B-B1AB-A6AD72097AD5} ",
        u"{0B373551-AADD-451B-B1AB-A6AD72097ADX}", u"{0B373551-AADD-451B-B1AB-A6AD720"}) {
    EXPECT_EQ(ParseGuidText(text), std::nullopt) << ToUtf8(text);
  }
}

using LauncherTest = ActionTest;

TEST_F(LauncherTest, StartsTheProgramAndThenOpensTheLink) {
  EXPECT_EQ(Launch({}), S_OK);
  EXPECT_EQ(Launch({{key::Action, MakeProgram(u"my tool")},
                    {key::ProgramArguments, Text(u"/a \"b  c\" $HOME;")}},
                   PropertyBag{{3, true}}),
            S_OK);
  EXPECT_EQ(TakeRun(), "my tool[/a][b  c][$HOME;]");

  EXPECT_EQ(Launch({{key::Action, Text(u"my tool")}}), E_FAIL) << "PATH is not searched";
  MakeProgram(u"xdg-open");
  EXPECT_EQ(Launch({{key::Action, Text(u"/missing")}, {key::Link, Text(u"http://a/")}}), S_OK);
  EXPECT_EQ(AwaitRun(), "xdg-open[http://a/]");
}

// Runs until its file appears.
class SlowTool final : public Object<IToolUi> {
 public:
  explicit SlowTool(Text file) : file_(std::move(file)) {}

  HRESULT Run(WindowHandle, DWORD, os::Process& process) override {
    const Text loop = u"until [ -e \"$0\" ]; do /bin/sleep 0.01; done";
    const HRESULT started = process.Start({u"/bin/sh", {u"-c", loop, file_}});
    last = process;
    running.Set();
    return started;
  }

  os::Process last;
  os::Event running;

 private:
  const Text file_;
};

TEST_F(LauncherTest, WaitsForTheToolOrForTheCallersHandle) {
  const Text file = FromUtf8(os::NativePath(root_.Path(u"done")));
  const auto tool = MakeRef<SlowTool>(file);
  Substitute(kToolModule, kToolClass, HandOut(tool));
  os::EventHandle stop;
  stop.event().Set();
  EXPECT_EQ(Run(action::RunTool, PropertyBag{{1, stop.number()}, {3, true}}), S_OK);
  const os::Process first = tool->last;
  EXPECT_FALSE(first.ended().IsSet());

  tool->running.Reset();
  const auto finish = std::async([&] {
    tool->running.Wait();
    os::WriteFile(file, {}, os::Sharing::kPrivate);
  });
  EXPECT_EQ(Run(action::RunTool, PropertyBag{{3, true}}), S_OK);
  EXPECT_TRUE(tool->last.ended().IsSet());
  EXPECT_TRUE(first.ended().Wait(kPatience));
}

class Window final : public Object<IScanTask, INetworkMap> {
 public:
  HRESULT Run(WindowHandle, const PropertyBag*) override { return result; }
  HRESULT Show(TextView) override { return result; }

  HRESULT result = S_OK;
};

TEST_F(LauncherTest, ACancelledScanTaskIsNoFailure) {
  const auto task = MakeRef<Window>();
  Substitute(kScanTaskModule, kScanTaskClass, HandOut(task));
  task->result = E_ABORT;
  EXPECT_EQ(Run(action::RunScanTask), S_OK);
  task->result = E_DISK_FULL;
  EXPECT_EQ(Run(action::RunScanTask), E_DISK_FULL);
  EXPECT_THAT(ErrorEvents(), ElementsAre(LoggedEvent{"3014", 600, E_DISK_FULL, "101"},
                                         LoggedEvent{"3040", 40037, E_DISK_FULL, "101"}));
}

TEST_F(LauncherTest, KeepsTheNetworkMapAndFallsBackToTheOrdinaryRules) {
  int maps = 0;
  Substitute(kNetworkMapModule, kNetworkMapClass, [&](const Guid& iid, void** out) {
    ++maps;
    return MakeRef<Window>()->QueryInterface(iid, out);
  });
  EXPECT_EQ(Act(id::NetworkMapLink, op::Launch), S_OK);
  EXPECT_EQ(Act(id::NetworkMapLink, op::Launch), S_OK);
  EXPECT_EQ(maps, 1);

  Withhold(kRulesModule, kUncommonRulesClass);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(action::ShowUncommonRules), S_OK);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("Security rules: page 0"));
}

TEST_F(LauncherTest, AntispamHearsOfAWriteFirstAndCanStopIt) {
  constexpr TextView kSettings = u"Dynamic\\Antispam\\Settings";
  testing::internal::CaptureStderr();
  EXPECT_EQ(Set(id::TAS, 0u), S_OK);
  EXPECT_EQ(Set(id::TAS_OutlookExpress, 0u), S_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Anti-spam: element 187 is about to be set\n"
            "Anti-spam in the mail client: element 192 is about to be set\n");
  EXPECT_EQ(StoredDword(kSettings, u"IntegrateOE"), 0u);

  Withhold(u"antispam.dll", kAntispamComponent);
  EXPECT_EQ(Set(id::TAS, 1u), ResultToHResult(rc::kPathNotFound));
  EXPECT_EQ(StoredDword(kSettings, u"State"), 0u);
}

}  // namespace
}  // namespace zv::test
