#include "platform/kq/module_manager.h"
#include "platform/os/machine.h"
#include "platform/os/trace.h"
#include "sdk/suite/message_dialog.h"
#include "sdk/suite/widget_settings.h"
#include "src/client/actions/browser.h"
#include "src/client/actions/url_get_request_builder.h"
#include "tests/client/action_test.h"

namespace zv::test {
namespace {

using testing::HasSubstr;
using ui::utils::GotoURL;

TEST(UrlBuilderTest, AppendsAndEncodes) {
  const std::pair<TextView, std::string> values[] = {
      {u"aZ09-_.+!*", "aZ09-_.+!*"},
      {u"a b&c=%/\n", "a%20b%26c%3D%25%2F%0A"},
      {u"éЖ", "éЖ"},
      {u"§", "%A7"},
      {u"€\U0001F600", "%E2%82%AC%F0%9F%98%80"},
      {u"\xD800", "%EF%BF%BD"},
  };
  URLGetRequestBuilder builder;
  for (const auto& [value, encoded] : values) EXPECT_EQ(ToUtf8(builder.Encode(value)), encoded);

  builder.SetBaseUrl(u"http://a/");
  builder.AddParam(u"x y", u"");
  builder.AddParamNumber(u"n", 0xFFFFFFFF);
  EXPECT_EQ(ToUtf8(builder.url()), "http://a/?x%20y=&n=4294967295");

  builder.SetUrlNoPlus(u"http://a/?q");
  builder.AddParam(u"t", u"1+1");
  EXPECT_EQ(ToUtf8(builder.url()), "http://a/?q&t=1%2B1");
}

using BrowserTest = ActionTest;

TEST_F(BrowserTest, AnAddressIsOneArgumentAndNothingElseRuns) {
  const std::string mark = os::NativePath(root_.Path(u"mark"));
  const std::string tail = " $(: >" + mark + ") `: >" + mark + "`; : >" + mark + " 'é\\";
  const Text address = FromUtf8("http://a/ \"b\" --x" + tail);

  MakeProgram(u"xdg-open");
  ASSERT_TRUE(GotoURL(address));
  EXPECT_EQ(AwaitRun(), "xdg-open[" + ToUtf8(address) + "]");

  // The browser gets it as it is, but for its quotes: it is one quoted argument.
  RegisterBrowser(u"http", Concat(u"\"", MakeProgram(u"My Browser.exe"), u"\" -new \"%1\""));
  ASSERT_TRUE(GotoURL(address));
  EXPECT_EQ(AwaitRun(), "My Browser.exe[http://a/ %22b%22 --x" + tail + "]");
  ASSERT_TRUE(GotoURL(u"\"x:<{y|z}>^\t%41#\""));
  EXPECT_EQ(AwaitRun(), "My Browser.exe[x:<{y|z}>^\t%41#]");
  EXPECT_FALSE(os::FileExists(FromUtf8(mark)));
}

// The limit is that of the canonical form, quotes included, where what is unsafe and every %
// take three characters each.
TEST_F(BrowserTest, AnAddressMustFitItsCanonicalForm) {
  RegisterBrowser(u"http", MakeProgram(u"b.exe"));
  for (const Text& longest :
       {Text(1017, u'a'), u"x:" + Text(338, u'%') + u"a", u"x:" + Text(337, u' ') + u"aaaa"}) {
    ASSERT_TRUE(GotoURL(longest));
    EXPECT_EQ(AwaitRun(), "b.exe[" + ToUtf8(longest) + "]");
    EXPECT_FALSE(GotoURL(longest + u"a"));
  }
}

TEST_F(BrowserTest, TakesTheFirstUsableCommand) {
  MakeProgram(u"xdg-open");
  const Text browser = MakeProgram(u"Web - browser.Exe");
  const Text broken = root_.Path(u"broken.exe");
  os::WriteFile(broken, "not a program", os::Sharing::kPrivate);
  os::RegKey(os::Hive::kCurrentUser,
             u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.html\\UserChoice")
      .Set(u"Progid", Text(u"Chosen"));

  struct Step {
    TextView type;
    Text command;
    std::string run;
  };
  const Step steps[] = {
      {u".htm", broken, "xdg-open[x:y]"},
      {u"https", Concat(browser, u" %1 after"), "Web - browser.Exe[x:y]"},
      {u"http", Concat(MakeProgram(u"plain"), u" \"a b\" \"%1\""), "plain[a b][x:y]"},
      {u"Chosen", u"\"/gone/browser.exe\" %1", "plain[a b][x:y]"},
      {u"Chosen", Concat(u"\"", browser, u"\" own -switch %1"), "Web - browser.Exe[own][x:y]"},
  };
  for (const auto& [type, command, run] : steps) {
    RegisterBrowser(type, command);
    ASSERT_TRUE(GotoURL(u"x:y"));
    EXPECT_EQ(AwaitRun(), run);
  }
  EXPECT_FALSE(GotoURL(u""));
  EXPECT_FALSE(GotoURL(Text(1024, u'a')));
}

TEST_F(BrowserTest, RunsWithoutPrivilegesWhereTheSystemHasIntegrityLevels) {
  RegisterBrowser(u"http", MakeProgram(u"b.exe", "grep -E 'CapPrm|NoNew' /proc/self/status"));
  ASSERT_TRUE(GotoURL(u"x:y"));
  EXPECT_EQ(AwaitRun(), "b.exe[x:y]CapPrm:\t0000000000000000\nNoNewPrivs:\t1\n");

  std::string own;
  os::ReadFile(u"/proc/self/status", own);
  os::RegKey(os::Hive::kLocalMachine, os::kMachineKey).Set(u"OsGeneration", 0u);
  ASSERT_TRUE(GotoURL(u"x:y"));
  EXPECT_THAT(AwaitRun(), HasSubstr(own.substr(own.find("CapPrm"), 24)));
}

class RecordingDialog final : public Object<IMessageDialog> {
 public:
  bool SetCaption(TextView text) override { return Note(text); }
  bool SetHeading(TextView text) override { return Note(text); }
  bool SetText(TextView text) override { return Note(text); }
  int ShowModal(WindowHandle) override { return Note(u"shown"); }

  bool SetIcon(const ResourceFile*, DWORD) override { return true; }
  bool SetStyle(Style) override { return true; }
  bool SetButtons(LeftButtons, RightButtons) override { return true; }

  bool SetCaptionId(const ResourceFile*, DWORD) override { return false; }
  bool SetNoteId(const ResourceFile*, DWORD) override { return false; }
  bool SetHeadingId(const ResourceFile*, DWORD) override { return false; }
  bool SetLabelId(const ResourceFile*, DWORD) override { return false; }
  bool AddChoice(const ResourceFile*, DWORD) override { return false; }
  bool SelectChoice(int) override { return false; }
  bool SetButtonTextId(const ResourceFile*, DWORD) override { return false; }
  bool SetCallback(Ref<IDialogCallback>) override { return false; }
  bool WasCancelled() override { return false; }

  std::vector<std::string> notes;

 private:
  bool Note(TextView text) {
    notes.push_back(ToUtf8(text));
    return true;
  }
};

TEST_F(BrowserTest, TellsTheUserWhenNothingOpensTheAddress) {
  const auto dialog = MakeRef<RecordingDialog>();
  Offer(kMessageDialogClass, HandOut(dialog));
  EXPECT_EQ(Launch({{key::Link, Text(u"x:y")}}), E_FAIL);
  EXPECT_THAT(dialog->notes,
              testing::ElementsAre("Zovalis Security", "The web page could not be opened",
                                   testing::StartsWith("Zovalis Security could not"), "shown"));
}

// What a user interface registers: the widget settings, and a provider of the given elements.
class HostComponents final : public Object<IWidgetSettings, IDataProvider> {
 public:
  explicit HostComponents(ISettingsManager& store) : store_(store) {}

  Result OpenKey(TextView path, Ref<ISettingsKey>& out) override {
    return store_.OpenKey(AppendPath(u"Suite", path), out);
  }

  HRESULT GetElementsWait(const DWORD* ids, DWORD count, Ref<IElementData>* out, Duration,
                          const os::Event*) override {
    return GetElements(ids, count, out);
  }

  HRESULT GetElements(const DWORD* ids, DWORD, Ref<IElementData>* out) override {
    *out = elements[*ids];
    return S_OK;
  }

  std::map<DWORD, Ref<IElementData>> elements;

 private:
  ISettingsManager& store_;
};

TEST_F(BrowserTest, LinksCarryTheParametersThatAreKnown) {
  MakeProgram(u"xdg-open");
  const auto open = [&](DWORD link_key) {
    const auto element = MakeElement({{link_key, Text(u"x:y")}}, id::PrivacyControl);
    EXPECT_EQ(element->ExecuteAction(op::Launch, nullptr, nullptr), S_OK);
    return AwaitRun();
  };
  EXPECT_EQ(open(key::LinkWithParameters), "xdg-open[x:y?plang=en&product=T360v4]");

  const auto host = MakeRef<HostComponents>(store());
  for (const Guid& guid : {kDataProviderClass, kWidgetSettingsComponent}) {
    Offer(guid, HandOut(host));
  }
  Store(u"Suite\\QorWidgets\\228", u"env", Text(u"qa"));
  const PropertyBag account{{2001, StringObject{u"ann@home", true}}};
  host->elements[229] = MakeElement({{key::Value, PropertyBag{{228, account}}}});
  host->elements[10003] = MakeElement({{2040, Text(u"shop")}, {2041, 5u}, {2094, 6u}});

  EXPECT_EQ(open(key::Link), "xdg-open[x:y]");
  EXPECT_EQ(open(key::LinkWithLanguage), "xdg-open[x:y?plang=en]");
  trace::SetLevel(trace::Level::kVerbose);
  testing::internal::CaptureStderr();
  EXPECT_EQ(
      open(key::LinkWithParameters),
      "xdg-open[x:y?plang=en&accountid=ann%40home&env=qa&product=T360v4&siteName=shop&pid=5]");
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::AllOf(HasSubstr("x:y"), testing::Not(HasSubstr("ann%40"))));
  trace::SetLevel(trace::Level::kOff);

  host->elements[10003] = MakeElement({{2094, 6u}});
  EXPECT_THAT(open(key::LinkWithParameters), testing::EndsWith("&product=T360v4&pid=6]"));
}

}  // namespace
}  // namespace zv::test
