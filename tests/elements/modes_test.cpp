#include <atomic>
#include <climits>
#include <thread>

#include "apps/common/modules.h"
#include "platform/kq/lock_order.h"
#include "platform/kq/paths.h"
#include "platform/os/registry.h"
#include "sdk/suite/av_engine.h"
#include "sdk/suite/job_ids.h"
#include "sdk/suite/settings.h"
#include "sdk/zvDataPr/silent_mode.h"
#include "src/common/siblings.h"
#include "src/elements/feature_switches.h"
#include "src/elements/gamer_mode.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using testing::IsEmpty;

constexpr TextView kMode = u"Dynamic\\Zovalis\\Settings\\SilentMode";
constexpr DWORD kSwitched[] = {id::IDS, id::BrowserIE, id::AQU, id::Shields};

class Announcements final : public Object<IGlobalEventSink> {
 public:
  void OnEvent(GlobalEvent& event) override {
    const std::lock_guard lock(mutex_);
    last_ = event.data;
  }
  PropertyBag Last() {
    const std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  LeafMutex mutex_{"the announcements heard"};
  PropertyBag last_;
};

// In the place of a feature, it answers a write as the test likes.
class ScriptedFeature final : public ElementImpl {
 public:
  ScriptedFeature(ServerComm& provider, DWORD id, std::function<HRESULT()> on_set)
      : ElementImpl({.provider = &provider, .id = id}), on_set_(std::move(on_set)) {}

  HRESULT ApplyRequest(PropertyBag& bag) override {
    return Request{bag}.operation == op::Set ? on_set_() : S_OK;
  }

 private:
  const std::function<HRESULT()> on_set_;
};

// A key of the store below, which drops its writes when their commit is refused, as the store's do.
class RefusableKey final : public Object<ISettingsKeyEx> {
 public:
  RefusableKey(Ref<ISettingsManager> store, TextView path, Ref<ISettingsKey> key)
      : store_(std::move(store)), path_(path), key_(std::move(key)) {}

  Result GetDword(TextView name, DWORD& value) override { return key_->GetDword(name, value); }
  Result SetDword(TextView name, DWORD value) override { return key_->SetDword(name, value); }
  Result GetString(TextView name, Text& text) override { return key_->GetString(name, text); }
  Result SetString(TextView name, TextView text) override { return key_->SetString(name, text); }
  Result GetBytes(TextView name, Bytes& bytes) override { return key_->GetBytes(name, bytes); }
  Result SetBytes(TextView name, const Bytes& bytes) override {
    return key_->SetBytes(name, bytes);
  }
  Result DeleteValue(TextView name) override { return key_->DeleteValue(name); }
  Result GetContents(os::KeyContents& contents) override { return key_->GetContents(contents); }
  Result GetStringObject(TextView name, StringObject& object) override {
    return Query<ISettingsKeyEx>(key_)->GetStringObject(name, object);
  }
  Result SetStringObject(TextView name, const StringObject& object) override {
    return Query<ISettingsKeyEx>(key_)->SetStringObject(name, object);
  }

  ISettingsKey& key() { return *key_; }
  void Drop() { store_->OpenKey(path_, key_); }

 private:
  const Ref<ISettingsManager> store_;
  const Text path_;
  Ref<ISettingsKey> key_;
};

// The settings store, which refuses every write from its nth on as a full disk does, until it is
// told otherwise. Only what is made after it takes its place uses it.
class RefusingStore final : public Object<ISettingsNotifier, ISettingsCommit> {
 public:
  explicit RefusingStore(Ref<ISettingsNotifier> store) : store_(std::move(store)) {}

  Result CreateKey(TextView path, Ref<ISettingsKey>& out) override {
    return Wrap(path, store_->CreateKey(path, out), out);
  }
  Result OpenKey(TextView path, Ref<ISettingsKey>& out) override {
    return Wrap(path, store_->OpenKey(path, out), out);
  }
  Result Commit(ISettingsKey& key) override {
    auto& own = dynamic_cast<RefusableKey&>(key);
    if (Takes()) return store_->Commit(own.key());
    own.Drop();
    return rc::kDiskFull;
  }
  Result Commit(ISettingsKey& key, bool /*flush*/) override { return Commit(key); }
  Result OpenFile(TextView path) override { return store_->OpenFile(path); }
  Result DeleteKey(TextView path) override {
    return Takes() ? store_->DeleteKey(path) : rc::kDiskFull;
  }
  Result RegisterSink(TextView path, bool subtree, Ref<ISettingsSink> sink,
                      DWORD& cookie) override {
    return store_->RegisterSink(path, subtree, std::move(sink), cookie);
  }
  Result UnregisterSink(DWORD cookie) override { return store_->UnregisterSink(cookie); }

  // Counting from the next write, 0 refuses it and every one after it.
  void RefuseFrom(int write) {
    writes_ = 0;
    refused_from_ = write;
  }
  void TakeAll() { RefuseFrom(INT_MAX); }
  int writes() const { return writes_; }

 private:
  Result Wrap(TextView path, Result opened, Ref<ISettingsKey>& out) {
    if (out) out = MakeRef<RefusableKey>(store_, path, out);
    return opened;
  }
  bool Takes() { return writes_++ < refused_from_; }

  const Ref<ISettingsNotifier> store_;
  std::atomic<int> writes_ = 0;
  std::atomic<int> refused_from_ = INT_MAX;
};

class ModesTest : public ServiceTest {
 protected:
  // Before the first use of the service.
  RefusingStore& RefuseWrites() {
    const auto store = MakeRef<RefusingStore>(
        apps::CreateObject<ISettingsNotifier>(kSettingsModule, kSettingsManagerClass));
    Substitute(kSettingsModule, kSettingsManagerClass, HandOut(store));
    return *store;
  }

  HRESULT Report(DWORD element, PropertyBag changes) {
    changes.SetDword(key::Operation, op::Set);
    return Apply(element, changes);
  }

  DWORD PauseReason() { return StoredDword(u"Suite\\JobManager", u"Paused").value_or(0); }

  void ExpectSwitched(DWORD value) {
    for (const DWORD feature : kSwitched) EXPECT_TRUE(Shows(feature, value));
  }

  // Before the first use of a mode element: an element that publishes nothing, in a source's place.
  void Blank(DWORD source_id) {
    service().RegisterElement(MakeRef<ScriptedFeature>(service(), source_id, [] { return S_OK; }),
                              true);
  }
};

TEST_F(ModesTest, DetectionsPauseTheJobsAndAreAnnounced) {
  Ref<IGlobalEvents> events;
  Ref<IGlobalEventSubscriber> subscriber;
  const auto heard = MakeRef<Announcements>();
  DWORD cookie = 0;
  CreateGlobalEventObject(events);
  ASSERT_EQ(events->GetSubscriber(subscriber), S_OK);
  subscriber->Subscribe(SilentModeEvent::kId, heard, IGlobalEventSubscriber::Role::kListener,
                        cookie);

  const Text game = u"game";
  const struct {
    PropertyBag report;
    PropertyBag event;
    DWORD pause_reason;
  } steps[] = {
      {{{2001, 1}, {2007, game}, {2006, game}}, {{1, true}, {2, 1u}, {3, true}, {5, game}}, 2},
      {{{2001, -5}}, {{1, false}, {2, 1u}, {3, false}}, 0},
      {{{2003, 1}, {2002, 1}, {2006, game}}, {{1, true}, {2, 4u}, {3, true}, {4, game}}, 2},
      {{{2002, -1}}, {{1, true}, {2, 4u}, {3, false}}, 2},
      {{{key::Value, 0u}}, {{1, false}, {2, 0u}, {3, false}}, 0},
  };
  for (auto [report, event, pause_reason] : steps) {
    EXPECT_EQ(Report(id::SilentModeAuto, report), S_OK);
    event.SetDword(0, id::SilentModeAuto);
    EXPECT_TRUE(Becomes([&] { return heard->Last(); }, event));
    EXPECT_EQ(PauseReason(), pause_reason);
    EXPECT_TRUE(Shows(id::SilentMode, DWORD{pause_reason != 0}));
  }
  EXPECT_TRUE(Shows(id::SilentModeAuto, 2003, 0));
  subscriber->Unsubscribe(cookie);
}

TEST_F(ModesTest, NoReportIsLostAndNoCountOverflows) {
  constexpr int kThreads = 4, kReports = 50;
  service();
  {
    std::vector<std::jthread> detectors(kThreads);
    for (auto& detector : detectors) {
      detector = std::jthread([&] {
        for (int n = 0; n < kReports; ++n) Report(id::SilentModeAuto, {{2004, 1}});
      });
    }
  }
  EXPECT_TRUE(Shows(id::GamerModeAuto, 2004, kThreads * kReports));
  EXPECT_EQ(Report(id::SilentModeAuto, {{2004, INT32_MAX}, {2002, INT32_MAX}}), S_OK);
  EXPECT_TRUE(Shows(id::SilentModeAuto, 2004, INT32_MAX));
  EXPECT_EQ(PauseReason(), 2u);
}

TEST_F(ModesTest, MalformedRequestsChangeNothing) {
  const PropertyBag no_operation{{key::Value, 1u}}, no_value{{key::Operation, op::Set}},
      fix{{key::Operation, op::Fix}, {key::Value, 1u}};
  EXPECT_EQ(Report(id::SilentMode, {{key::Value, 1u}}), E_NOTIMPL);
  EXPECT_EQ(Apply(id::GamerModeAuto, no_operation), E_INVALIDARG);
  EXPECT_EQ(Apply(id::SilentModeAuto, fix), E_NOTIMPL);
  EXPECT_EQ(Apply(id::SilentModeManual, no_value), E_INVALIDARG);
  EXPECT_EQ(Apply(id::GamerModeManual, no_value), E_NOTIMPL);
  EXPECT_EQ(Apply(id::GamerModeDisableAP, no_operation), E_FAIL);
  EXPECT_EQ(DwordAt(id::SilentMode), 0u);
}

TEST_F(ModesTest, FeaturesStayOffUntilTheLastSideEnds) {
  EXPECT_EQ(Set(id::GamerModeManual, 1u), S_OK);
  EXPECT_EQ(Report(id::GamerModeAuto, {{2001, 1}}), S_OK);
  EXPECT_EQ(PauseReason(), 3u);
  ExpectSwitched(0);
  EXPECT_TRUE(Shows(id::Overall, key::Status, status::Good));
  EXPECT_EQ(DwordAt(id::AP), 1u);

  EXPECT_EQ(Set(id::GamerModeManual, 0u), S_OK);
  EXPECT_EQ(PauseReason(), 2u);
  EXPECT_EQ(Report(id::GamerModeAuto, {{2001, 1}}), S_OK);
  EXPECT_EQ(StoredDword(kMode, u"IDS_State"), 1u);

  EXPECT_EQ(Report(id::GamerModeAuto, {{2001, -2}}), S_OK);
  EXPECT_EQ(PauseReason(), 0u);
  ExpectSwitched(1);
  EXPECT_TRUE(Shows(id::IDS, key::IgnoreHealth, 0u));
  EXPECT_EQ(StoredDword(kMode, u"IDS_State"), kNone);
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

TEST_F(ModesTest, WhatWasOffStaysOffAndAnOptionActsAtOnce) {
  EXPECT_EQ(Set(id::AQU, 0u), S_OK);
  ASSERT_TRUE(Shows(id::AQU, 0u));
  EXPECT_EQ(Set(id::GamerModeDisableAP, 1u), S_OK);
  EXPECT_EQ(Set(id::GamerModeManual, 1u), S_OK);
  EXPECT_TRUE(Shows(id::AP, 0u));
  EXPECT_TRUE(Shows(id::Shields, key::IgnoreHealth, 1u));
  EXPECT_EQ(StoredDword(kMode, u"Shields_State"), std::nullopt);

  EXPECT_EQ(Set(id::GamerModeDisableIPS, 0u), S_OK);
  EXPECT_TRUE(Shows(id::IDS, 1u));

  EXPECT_EQ(Set(id::GamerModeManual, 0u), S_OK);
  EXPECT_TRUE(Shows(id::AP, 1u));
  EXPECT_TRUE(Shows(id::Shields, 1u));
  EXPECT_EQ(StoredDword(JobKey(job::AutomaticUpdate), u"Enabled"), 0u);
}

TEST_F(ModesTest, TheStateIsSavedBeforeTheSwitchAndKeptUntilItIsRestored) {
  std::optional<DWORD> saved_at_switch;
  const auto refuse = [&] {
    saved_at_switch = StoredDword(kMode, u"AP_State");
    return E_ACCESSDENIED;
  };
  service().RegisterElement(MakeRef<ScriptedFeature>(service(), id::AP, refuse), true);
  service().EnsureElement(id::AutoProtectSource);
  Store(kMode, u"AP_State", 7u);
  EXPECT_EQ(SwitchOffFeatures(service(), FeatureGroup::kAutoProtect), E_ACCESSDENIED);
  EXPECT_EQ(saved_at_switch, 1u);
  EXPECT_EQ(RestoreFeatureSwitches(service()).answer, E_ACCESSDENIED);
  EXPECT_EQ(StoredDword(kMode, u"AP_State"), 1u);

  saved_at_switch.reset();
  store().DeleteKey(kMode);
  EXPECT_EQ(SwitchOffFeatures(service(), FeatureGroup::kAutoProtect), E_FAIL);
  EXPECT_EQ(saved_at_switch, std::nullopt);
}

// Without its engine auto-protect does not handle a write, and so cannot come back yet.
TEST_F(ModesTest, ARestoreThatIsNotHandledKeepsTheSavedState) {
  EXPECT_EQ(Set(id::GamerModeDisableAP, 1u), S_OK);
  EXPECT_EQ(Set(id::GamerModeManual, 1u), S_OK);
  ASSERT_TRUE(Shows(id::AP, 0u));
  StopService();
  {
    const ClassSubstitute missing(kAvEngineModule, kAutoProtectClass,
                                  [](const Guid&, void**) { return rc::kPathNotFound; });
    EXPECT_EQ(Set(id::GamerModeManual, 0u), kNotHandled);
    EXPECT_TRUE(Shows(id::SilentMode, 0u));
    EXPECT_EQ(StoredDword(kMode, u"AP_State"), 1u);
    EXPECT_EQ(RestoreGamerModeAtStart(service()), kNotHandled);
    StopService();
  }
  EXPECT_EQ(RestoreGamerModeAtStart(service()), S_OK);
  EXPECT_TRUE(Shows(id::AP, 1u));
  EXPECT_TRUE(Shows(id::Shields, 1u));
  EXPECT_TRUE(Shows(id::AP, key::IgnoreHealth, 0u));
  EXPECT_EQ(StoredDword(kMode, u"AP_State"), kNone);
}

// The automatic side does not outlive the service. Nothing comes back while a side is on.
TEST_F(ModesTest, WhatNoSideHoldsComesBackAtTheStart) {
  EXPECT_EQ(Report(id::GamerModeAuto, {{key::Value, 1u}}), S_OK);
  ExpectSwitched(0);
  StopService();
  EXPECT_EQ(Set(id::SilentModeManual, 1u), S_OK);
  EXPECT_EQ(RestoreGamerModeAtStart(service()), S_OK);
  ExpectSwitched(0);
  EXPECT_EQ(Set(id::SilentModeManual, 0u), S_OK);
  ExpectSwitched(1);

  // Health ignored for a feature that was off already holds nothing else.
  EXPECT_EQ(Set(id::AQU, 0u), S_OK);
  EXPECT_EQ(Report(id::GamerModeAuto, {{key::Value, 1u}}), S_OK);
  ASSERT_TRUE(Shows(id::AQU, key::IgnoreHealth, 1u));
  StopService();
  EXPECT_EQ(RestoreGamerModeAtStart(service()), S_OK);
  EXPECT_TRUE(Shows(id::AQU, key::IgnoreHealth, 0u));
  EXPECT_TRUE(Shows(id::IDS, 1u));
  EXPECT_TRUE(Shows(id::AQU, 0u));
  EXPECT_EQ(Report(id::GamerModeAuto, {{detection_key::FullScreen, 1}}), S_OK);
  EXPECT_TRUE(Shows(id::IDS, 0u));
}

// The jobs are resumed when a side ends, so it ends also when the restore fails. What did not come
// back is restored at the next end of a side, or at the next start.
TEST_F(ModesTest, ASideEndsWhenItsRestoreFails) {
  HRESULT answer = S_OK;
  service().RegisterElement(MakeRef<ScriptedFeature>(service(), id::IDS, [&] { return answer; }),
                            true);
  service().EnsureElement(id::IDSSource);
  EXPECT_EQ(Set(id::GamerModeManual, 1u), S_OK);
  Item(id::IDSSource, u"IDS")->SetDword(0);
  answer = E_ACCESSDENIED;
  EXPECT_EQ(Set(id::GamerModeManual, 0u), E_ACCESSDENIED);
  for (const DWORD side : {id::SilentModeAuto, id::GamerModeAuto}) {
    EXPECT_EQ(Report(side, {{key::Value, 1u}}), S_OK);
    EXPECT_TRUE(Shows(id::SilentMode, 1u));
    EXPECT_EQ(Report(side, {{key::Value, 0u}}), E_ACCESSDENIED);
    EXPECT_EQ(PauseReason(), 0u);
    EXPECT_TRUE(Shows(id::SilentMode, 0u));
    EXPECT_TRUE(Shows(side, 0u));
  }
  EXPECT_EQ(StoredDword(kMode, u"IDS_State"), 1u);
  answer = S_OK;
  EXPECT_EQ(Report(id::SilentModeAuto, {{key::Value, 0u}}), S_OK);
  EXPECT_EQ(StoredDword(kMode, u"IDS_State"), kNone);
}

// Intrusion prevention cannot come back while its modules are missing. Whichever side ends the
// mode, and at the start too, no health stays ignored behind it: the status shows the feature as
// it is, and the state stays saved until a later try brings it back.
TEST_F(ModesTest, AFeatureThatCannotComeBackCountsAgainstTheStatus) {
  const os::RegKey paths(os::Hive::kLocalMachine, kPathTokenKey);
  const auto point_modules_at = [&](TextView file) {
    for (const TextView token : {u"IDSDefsInterfaceDll", u"IDSFrameworkInterfaceDll"}) {
      ASSERT_EQ(paths.Set(token, Text(file)), S_OK);
    }
  };
  const auto automatic = [&](DWORD element, DWORD on) {
    return [=, this] { return Report(element, {{key::Value, on}}); };
  };
  const auto manual = [&](DWORD element, DWORD on) {
    return [=, this] { return Set(element, on); };
  };
  const auto at_start = [&] {
    StopService();
    return RestoreGamerModeAtStart(service());
  };
  const struct {
    const char* name;
    std::function<HRESULT()> begin, end;
  } cases[] = {
      {"automatic", automatic(id::GamerModeAuto, 1), automatic(id::GamerModeAuto, 0)},
      {"automatic, by silent mode", automatic(id::GamerModeAuto, 1),
       automatic(id::SilentModeAuto, 0)},
      {"manual", manual(id::GamerModeManual, 1), manual(id::GamerModeManual, 0)},
      {"manual, by silent mode", manual(id::GamerModeManual, 1), manual(id::SilentModeManual, 0)},
      {"start", automatic(id::GamerModeAuto, 1), at_start},
  };
  const Text modules = *paths.GetText(u"IDSDefsInterfaceDll");
  for (const auto& [name, begin, end] : cases) {
    SCOPED_TRACE(name);
    ASSERT_EQ(begin(), S_OK);
    ASSERT_TRUE(Shows(id::IDS, 0u));
    ASSERT_TRUE(Shows(id::IDS, key::IgnoreHealth, 1u));
    point_modules_at(u"%INSTALLDIR%\\missing.dll");

    EXPECT_TRUE(Failed(end()));
    EXPECT_TRUE(Shows(id::SilentMode, 0u));
    for (const DWORD feature : {id::IDS, id::BrowserIE, id::AQU, id::Shields}) {
      EXPECT_TRUE(Shows(feature, key::IgnoreHealth, 0u));
    }
    EXPECT_TRUE(Shows(id::AQU, 1u));
    EXPECT_TRUE(Shows(id::IDSCombo, key::Status, status::AtRisk));
    EXPECT_TRUE(Shows(id::Overall, key::Status, status::AtRisk));
    EXPECT_EQ(StoredDword(kMode, u"IDS_State"), 1u);

    point_modules_at(modules);
    EXPECT_EQ(at_start(), S_OK);
    EXPECT_TRUE(Shows(id::IDS, 1u));
    EXPECT_TRUE(Shows(id::Overall, key::Status, status::Good));
    EXPECT_EQ(StoredDword(kMode, u"IDS_State"), kNone);
  }
}

// A full disk that refuses the end of the mode from any of its writes on: the side stays on, with
// everything that the mode holds, so that no status says good over a feature that is off behind a
// mode that shows ended; the end says why, and the next end, with room again, finishes it.
TEST_F(ModesTest, AModeStaysOnUntilItsEndIsWritten) {
  RefusingStore& store = RefuseWrites();
  const auto automatic = [&](DWORD element, DWORD on) {
    return [=, this] { return Report(element, {{key::Value, on}}); };
  };
  const auto manual = [&](DWORD element, DWORD on) {
    return [=, this] { return Set(element, on); };
  };
  const struct {
    const char* name;
    std::function<HRESULT()> begin, end;
    DWORD side;
  } cases[] = {
      {"automatic", automatic(id::GamerModeAuto, 1), automatic(id::GamerModeAuto, 0),
       id::GamerModeAuto},
      {"automatic, by silent mode", automatic(id::GamerModeAuto, 1),
       automatic(id::SilentModeAuto, 0), id::SilentModeAuto},
      {"manual", manual(id::GamerModeManual, 1), manual(id::GamerModeManual, 0),
       id::GamerModeManual},
      {"manual, by silent mode", manual(id::GamerModeManual, 1), manual(id::SilentModeManual, 0),
       id::SilentModeManual},
  };
  const auto expect_ended = [&] {
    EXPECT_TRUE(Shows(id::SilentMode, 0u));
    ExpectSwitched(1);
    for (const DWORD feature : kSwitched) EXPECT_TRUE(Shows(feature, key::IgnoreHealth, 0u));
    EXPECT_TRUE(Shows(id::Overall, key::Status, status::Good));
    EXPECT_EQ(StoredDword(kMode, u"IDS_State"), kNone);
    EXPECT_EQ(PauseReason(), 0u);
  };
  for (const auto& [name, begin, end, side] : cases) {
    SCOPED_TRACE(name);
    ASSERT_EQ(begin(), S_OK);
    store.TakeAll();
    ASSERT_EQ(end(), S_OK);
    const int writes = store.writes();
    ASSERT_GT(writes, 4);
    expect_ended();
    for (int refused = 0; refused < writes; ++refused) {
      SCOPED_TRACE(refused);
      ASSERT_EQ(begin(), S_OK);
      ASSERT_TRUE(Shows(id::IDS, key::IgnoreHealth, 1u));
      store.RefuseFrom(refused);
      EXPECT_TRUE(Failed(end()));
      // As the service has it once the end has returned, before any client hears of it.
      EXPECT_EQ(Snapshot(id::SilentMode, 0).GetDword(key::Value), 1u);
      EXPECT_EQ(Snapshot(side, 0).GetDword(key::Value), 1u);
      store.TakeAll();
      EXPECT_EQ(end(), S_OK);
      expect_ended();
    }
  }
}

// A side is on for any value of its flag but 0. Its elements take only 1 and 0, nor do the options
// take another; a value stored all the same is read one way by the display, the jobs and the start.
TEST_F(ModesTest, ASideTakesOnlyOnOrOffAndAStoredFlagIsReadOneWay) {
  for (const DWORD element :
       {id::SilentModeManual, id::GamerModeManual, id::GamerModeDisableIPS,
        id::GamerModeDisableShields, id::GamerModeDisableAQU, id::GamerModeDisableAP}) {
    for (const DWORD value : {2u, kNone}) {
      EXPECT_EQ(Set(element, value), E_INVALIDARG) << element << " " << value;
    }
  }
  EXPECT_EQ(StoredDword(kMode, u"ManualMode_Active"), 0u);
  EXPECT_EQ(StoredDword(kMode, u"Disable_IPS"), 1u);
  EXPECT_EQ(PauseReason(), 0u);

  EXPECT_EQ(Set(id::GamerModeManual, 1u), S_OK);
  Store(kMode, u"ManualMode_Active", 2u);
  const auto expect_on = [&] {
    for (const DWORD element : {id::SilentMode, id::SilentModeManual, id::GamerModeManual}) {
      EXPECT_TRUE(Shows(element, 1u)) << element;
    }
    ExpectSwitched(0);
    EXPECT_EQ(PauseReason(), 3u);
  };
  expect_on();
  EXPECT_EQ(Report(id::GamerModeAuto, {{key::Value, 1u}}), S_OK);
  EXPECT_EQ(Report(id::GamerModeAuto, {{key::Value, 0u}}), S_OK);
  expect_on();
  StopService();
  EXPECT_EQ(RestoreGamerModeAtStart(service()), S_OK);
  expect_on();

  EXPECT_EQ(Set(id::GamerModeManual, 0u), S_OK);
  EXPECT_TRUE(Shows(id::SilentMode, 0u));
  ExpectSwitched(1);
  EXPECT_EQ(PauseReason(), 0u);
}

// Updates coming back give the one-time download its own state, not theirs.
TEST_F(ModesTest, TheOneTimeDownloadGetsItsOwnStateBack) {
  const auto download = [&] { return StoredDword(JobKey(job::OneTimeDefinitions), u"Enabled"); };
  for (const DWORD before : {0u, 1u}) {
    Store(JobKey(job::OneTimeDefinitions), u"Enabled", before);
    EXPECT_EQ(Set(id::GamerModeManual, 1u), S_OK);
    EXPECT_EQ(download(), 0u);
    EXPECT_TRUE(Shows(id::AQU, key::IgnoreHealth, 1u));
    EXPECT_EQ(Set(id::GamerModeManual, 0u), S_OK);
    EXPECT_TRUE(Shows(id::AQU, 1u));
    EXPECT_EQ(download(), before);
    EXPECT_EQ(StoredDword(kMode, u"AQU_OneTimeVDWL_State").value_or(kNone), kNone);
  }
}

// Auto-protect goes off, and then fails because the shields cannot follow it.
TEST_F(ModesTest, AFeatureThatFailsAfterGoingOffIsStillRestored) {
  Blank(id::ShieldsSource);
  EXPECT_EQ(SwitchOffFeatures(service(), FeatureGroup::kAutoProtect), E_FAIL);
  ASSERT_TRUE(Shows(id::AP, 0u));
  EXPECT_EQ(RestoreFeatureSwitches(service()).answer, S_OK);
  EXPECT_TRUE(Shows(id::AP, 1u));
  EXPECT_EQ(StoredDword(kMode, u"AP_State"), kNone);
}

// Silent and gamer mode share their two sides, so either kind of element may end the last one.
TEST_F(ModesTest, FeaturesComeBackWhicheverElementEndsTheLastSide) {
  struct Side {
    DWORD element;
    bool automatic;
  };
  const auto change = [&](Side side, bool begin) {
    return side.automatic ? Report(side.element, {{detection_key::ProgramLaunch, begin ? 1 : -1}})
                          : Set(side.element, DWORD{begin});
  };
  const std::pair<Side, Side> orders[] = {
      {{id::GamerModeManual, false}, {id::SilentModeAuto, true}},
      {{id::GamerModeAuto, true}, {id::SilentModeManual, false}},
  };
  for (const auto& [gamer, silent] : orders) {
    EXPECT_EQ(change(gamer, true), S_OK);
    EXPECT_EQ(change(silent, true), S_OK);
    EXPECT_EQ(change(gamer, false), S_OK);
    ExpectSwitched(0);
    EXPECT_EQ(change(silent, false), S_OK);
    EXPECT_TRUE(Shows(id::SilentMode, 0u));
    ExpectSwitched(1);
    EXPECT_TRUE(Shows(id::AQU, key::IgnoreHealth, 0u));
    EXPECT_EQ(StoredDword(kMode, u"AQU_State"), kNone);
    EXPECT_EQ(StoredDword(JobKey(job::OneTimeDefinitions), u"Enabled"), 1u);
  }
}

// A request that asks for what an element does not do is told so, even while the mode's items
// are missing; one that is well formed fails on them before it changes anything.
TEST_F(ModesTest, ARequestIsCheckedBeforeTheItemsOfTheMode) {
  const PropertyBag no_operation{{key::Value, 1u}},
      report{{key::Operation, op::Set}, {detection_key::FullScreen, 1}};
  Blank(id::SilentMode_AutoMode_ActiveSource);
  Blank(id::SilentMode_ManualMode_ActiveSource);
  EXPECT_EQ(Report(id::SilentMode, {{key::Value, 1u}}), E_NOTIMPL);
  for (const DWORD element : {id::SilentModeAuto, id::GamerModeAuto, id::SilentModeManual}) {
    EXPECT_EQ(Apply(element, no_operation), E_INVALIDARG) << element;
  }
  EXPECT_EQ(Apply(id::GamerModeManual, no_operation), E_NOTIMPL);
  EXPECT_EQ(Apply(id::GamerModeAuto, report), E_FAIL);
  EXPECT_EQ(Set(id::SilentModeManual, 1u), E_FAIL);
  // An option is stored all the same, and takes effect when a mode begins.
  EXPECT_EQ(Set(id::GamerModeDisableIPS, 0u), S_OK);
  EXPECT_EQ(StoredDword(kMode, u"Disable_IPS"), 0u);
  EXPECT_EQ(StoredDword(kMode, u"ManualMode_Active"), 0u);
  EXPECT_EQ(PauseReason(), 0u);

  StopService();
  Blank(id::SilentMode_FullScreenCountSource);
  EXPECT_EQ(Set(id::SilentModeManual, 1u), E_FAIL);
  EXPECT_EQ(StoredDword(kMode, u"ManualMode_Active"), 0u);
  EXPECT_EQ(PauseReason(), 0u);
}

TEST_F(ModesTest, AnUnknownStateFailsTheSwitchButNotTheRestOfItsGroup) {
  Item(id::IDSSource, u"IDS")->SetDword(kNone);
  EXPECT_EQ(SwitchOffFeatures(service(), FeatureGroup::kIntrusionPrevention), E_FAIL);
  EXPECT_TRUE(Shows(id::BrowserIE, 0u));
}

TEST_F(ModesTest, PowerSavingMarksTheListedJobs) {
  constexpr TextView kJobs = u"Dynamic\\Zovalis\\Settings\\PowerSaving\\Jobs";
  const auto options = [&](const Guid& job) { return StoredDword(JobKey(job), u"Option3"); };
  Store(kJobs, GuidToString(job::RegClean).substr(1, 36), u"without braces");
  Store(kJobs, GuidToString(kNullGuid), u"unknown");
  Store(kJobs, u"no id", u"");
  Store(JobKey(job::RegClean), u"Option3", 3u);

  EXPECT_EQ(Set(id::PowerSavingMode, 1u), S_OK);
  EXPECT_EQ(options(job::RegClean), 0x13u);
  EXPECT_EQ(Set(id::PowerSavingMode, 0u), S_OK);
  EXPECT_EQ(options(job::RegClean), 3u);
  EXPECT_EQ(options(job::IdleScan), 0u);
  EXPECT_TRUE(Shows(id::PowerSavingMode, 0u));
  EXPECT_EQ(Act(id::PowerSavingMode, op::Set), E_NOTIMPL);
}

}  // namespace
}  // namespace zv::test
