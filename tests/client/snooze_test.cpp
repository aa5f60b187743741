#include "sdk/zvDataPr/snooze.h"

#include "apps/common/modules.h"
#include "sdk/suite/job_ids.h"
#include "sdk/suite/message_dialog.h"
#include "tests/support/service_test.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class ScriptedDialog final : public Object<IMessageDialog> {
 public:
  bool SetIcon(const ResourceFile*, DWORD) override { return true; }
  bool SetCaptionId(const ResourceFile*, DWORD) override { return true; }
  bool SetCaption(TextView) override { return true; }
  bool SetText(TextView markup) override { return !(text = ToUtf8(markup)).empty(); }
  bool SetNoteId(const ResourceFile*, DWORD) override { return true; }
  bool SetStyle(Style) override { return true; }
  bool SetHeadingId(const ResourceFile*, DWORD) override { return true; }
  bool SetHeading(TextView) override { return true; }
  bool SetLabelId(const ResourceFile*, DWORD) override { return true; }
  bool AddChoice(const ResourceFile*, DWORD id) override { return choices.emplace_back(id) != 0; }
  bool SelectChoice(int) override { return true; }
  int ShowModal(WindowHandle) override { return choice; }
  bool SetButtonTextId(const ResourceFile*, DWORD) override { return true; }
  bool SetCallback(Ref<IDialogCallback>) override { return true; }
  bool SetButtons(LeftButtons, RightButtons) override { return true; }
  bool WasCancelled() override { return choice < 0; }

  int choice = 0;
  std::string text;
  std::vector<DWORD> choices;
};

class SnoozeTest : public ServiceTest {
 protected:
  ~SnoozeTest() override { GetComponentRegistry().Unregister(kMessageDialogClass); }

  HRESULT Snooze(const std::vector<DWORD>& ids, const std::vector<std::int32_t>& values,
                 int choice) {
    provider();
    dialog_ = MakeRef<ScriptedDialog>();
    dialog_->choice = choice;
    GetComponentRegistry().Register(kMessageDialogClass, HandOut(dialog_));
    return apps::CreateObject<ISnooze>(kDataProviderModule, kSnoozeClass)
        ->SnoozeFeatures(kNoWindow, ids.data(), ids.size(), values.data());
  }

  static Text KeyOf(const Guid& job) { return Concat(u"Suite\\Jobs\\", GuidToString(job)); }
  bool IsArmed(const Guid& job) { return StoredDword(KeyOf(job), u"Enabled") == 1u; }

  Ref<ScriptedDialog> dialog_;
};

TEST_F(SnoozeTest, AutoProtectComesBackWithItsDependentsAfterFifteenMinutes) {
  os::ManualClock clock;
  service();
  host_.StartScheduler();
  ASSERT_EQ(Snooze({id::AP}, {0}, 0), S_OK);
  EXPECT_THAT(dialog_->text, HasSubstr("<br>&nbsp;&nbsp;&nbsp;- Auto-Protect"));
  ASSERT_EQ(Set(id::AP, 0u), S_OK);
  for (const DWORD id : {id::AP, id::Shields, id::APPortal}) ASSERT_TRUE(Shows(id, 0u));

  clock.Advance(14min);
  ASSERT_TRUE(clock.AwaitWait(1min));
  EXPECT_EQ(DwordAt(id::AP), 0u);
  clock.Advance(1min);
  for (const Guid& job : {job::RestoreAP, job::RestoreShields, job::RestoreAPPortal}) {
    EXPECT_TRUE(Becomes([&] { return StoredDword(KeyOf(job), u"LastResult"); }, 0u));
    EXPECT_EQ(StoredDword(KeyOf(job), u"Runs"), 1u);
  }
  for (const DWORD id : {id::AP, id::Shields, id::APPortal}) EXPECT_TRUE(Shows(id, 1u));
}

TEST_F(SnoozeTest, TheChoicesDependOnTheFeature) {
  EXPECT_EQ(Snooze({id::OBD}, {1}, -1), S_FALSE);
  EXPECT_THAT(dialog_->choices, ElementsAre(11205, 11206, 11207, 11208));
  EXPECT_EQ(Snooze({id::SilentModeManual}, {1}, -1), S_FALSE);
  EXPECT_THAT(dialog_->choices, ElementsAre(11206, 11214, 11222, 11223, 11231));
  EXPECT_FALSE(IsArmed(job::RestoreOBD) || IsArmed(job::RestoreSilentMode));

  EXPECT_EQ(Snooze({id::FW, id::OBD, id::APCache}, {0, 1, 0}, 1), S_OK);
  EXPECT_THAT(dialog_->choices, ElementsAre(11205, 11206, 11207, 11208, 11209));
  EXPECT_EQ(StoredDword(KeyOf(job::RestoreFW), u"Parameter1"), 1u);
  EXPECT_EQ(StoredDword(KeyOf(job::RestoreOBD), u"Parameter1"), 0u);
  EXPECT_EQ(Snooze({}, {}, 0), E_INVALIDARG);
}

TEST_F(SnoozeTest, OnlyWhatChangesIsArmedAndSwitchingBackCancels) {
  Set(id::APPortal, 0u);
  ASSERT_TRUE(Shows(id::APPortal, 0u));
  ASSERT_EQ(Snooze({id::AP, id::FW}, {0, 0}, 0), S_OK);
  EXPECT_TRUE(IsArmed(job::RestoreAP) && IsArmed(job::RestoreShields) && IsArmed(job::RestoreFW));
  EXPECT_FALSE(IsArmed(job::RestoreAPPortal));

  ASSERT_EQ(Snooze({id::Shields}, {1}, 0), S_OK);
  EXPECT_THAT(dialog_->choices, testing::IsEmpty());
  EXPECT_FALSE(IsArmed(job::RestoreAP) || IsArmed(job::RestoreShields));
  ASSERT_EQ(Snooze({id::FW}, {0}, 4), S_OK);
  EXPECT_FALSE(IsArmed(job::RestoreFW));
}

TEST_F(SnoozeTest, AJobThatCannotBeArmedFailsTheCallButNotTheOtherJobs) {
  store().DeleteKey(KeyOf(job::RestoreEmailIn));
  EXPECT_EQ(Snooze({id::EmailCombo}, {0}, 0), E_FAIL);
  EXPECT_TRUE(IsArmed(job::RestoreEmailOut));
}

TEST_F(SystemTest, ASnoozeUntilRestartEndsWithARealRestart) {
  StartHost();
  EXPECT_EQ(Ctl({"snooze", "FW"}, "q\n").status, 1);
  EXPECT_EQ(Ctl({"snooze", "APCache"}, "1\n").status, 1);
  EXPECT_TRUE(Shows("FW", R"("1000":1)"));

  const Outcome snoozed = Ctl({"snooze", "FW"}, "9\n4\n");
  EXPECT_EQ(snoozed.status, 0) << snoozed.errors;
  EXPECT_THAT(snoozed.output, HasSubstr("  4) Until the next restart\n"));
  EXPECT_TRUE(Shows("FW", R"("1000":0)"));
  KillHost();
  StartHost();
  EXPECT_TRUE(Shows("FW", R"("1000":1)"));
}

}  // namespace
}  // namespace zv::test
