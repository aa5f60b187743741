#include "platform/kq/bag_codec.h"
#include "platform/os/files.h"
#include "sdk/zvDataPr/change_listener.h"
#include "sdk/zvDataPr/channel.h"
#include "sdk/zvDataPr/connection.h"
#include "src/common/bag_text.h"
#include "src/common/iso_time.h"
#include "src/widgets/widget_files.h"
#include "tests/widgets/widget_test.h"

namespace zv::test {
namespace {

using FileWidgetsTest = WidgetTest;
using AccountRecordsTest = WidgetTest;

TEST_F(FileWidgetsTest, ShowTheirFileAsItIsNow) {
  for (const auto& [widget, name] : {std::pair{id::QW_TM_Update, u"threatmap\\threatmp.dat"},
                                     std::pair{id::QW_GW_Update, u"glimwall\\glimwall.dat"}}) {
    PropertyBag data;
    EXPECT_EQ(Element(widget)->GetData(data), E_FILE_NOT_FOUND);
    EXPECT_EQ(data.GetDword(key::Id), widget);
    EXPECT_FALSE(data.Contains(key::Value) || data.Contains(widget_key::Time));

    const PropertyBag content{{5, Text(u"calm")}};
    Bytes bytes;
    EncodeBag(content, bytes);
    const std::string file(bytes.begin(), bytes.end());
    ASSERT_EQ(os::WriteFile(WidgetFile(name), file, os::Sharing::kPrivate), S_OK);
    EXPECT_EQ(Element(widget)->GetData(data), S_OK);
    EXPECT_EQ(data.Get<PropertyBag>(key::Value), content);

    os::WriteFile(WidgetFile(name), file.substr(1), os::Sharing::kPrivate);
    EXPECT_EQ(Element(widget)->GetData(data), STG_E_READFAULT);
    EXPECT_TRUE(!data.Contains(key::Value) && data.Contains(widget_key::Time));
  }
}

// Each widget's data follows the service, and once the service has gone, its listeners hear of
// it once and it says so, as every other element does, whatever else it would answer.
TEST_F(WidgetTest, EveryWidgetSaysOnceThatItFollowsTheServiceNoMore) {
  const DWORD widgets[] = {id::QW_TM_Update, id::QW_GW_Update, id::FamilyAccount, id::OnlineAccount,
                           id::BackupAccount};
  std::map<DWORD, std::atomic<int>> told;
  std::vector<Ref<IElementData>> held;
  for (const DWORD widget : widgets) {
    PropertyBag data;
    EXPECT_NE(Element(widget)->GetData(data), kServiceUnreachable) << widget;
    held.push_back(Element(widget));
    held.back()->Subscribe(MakeRef<ChangeListener>([&count = told[widget]] { ++count; }), 0);
  }
  StopService();
  for (std::size_t i = 0; i < std::size(widgets); ++i) {
    EXPECT_TRUE(Eventually([&] { return told[widgets[i]] > 0; })) << widgets[i];
    PropertyBag data;
    EXPECT_EQ(held[i]->GetData(data), kServiceUnreachable) << widgets[i];
    EXPECT_EQ(data.GetDword(key::Id), widgets[i]);
  }
  for (const DWORD widget : widgets) EXPECT_EQ(told[widget], 1) << widget;
}

TEST_F(FileWidgetsTest, StoreTheCurrentTimeAndNothingElse) {
  const os::ManualClock clock;
  EXPECT_EQ(Act(id::QW_TM_Update, widget_op::NoteUpdated, {{key::Value, 7u}}), S_OK);
  EXPECT_EQ(Stored(u"Dynamic\\Zovalis\\Settings\\QorWidgets\\ThreatMap", u"LastUpdate"),
            os::KeyValue(FormatIsoTime(os::UtcNow())));
  EXPECT_EQ(Set(id::QW_TM_Update, 7u), E_FAIL);
}

// Any integer or bool is a page's number, as the bag's typed read converts it; text is not.
TEST_F(FileWidgetsTest, OpenTheBrandsPageForANumber) {
  EXPECT_EQ(Act(id::QW_TM_Update, widget_op::OpenBrandPage), E_INVALIDARG);
  EXPECT_EQ(Act(id::QW_TM_Update, widget_op::OpenBrandPage, {{key::Value, Text(u"42")}}),
            E_INVALIDARG);
  const std::pair<Value, std::string> numbers[] = {
      {42u, "42"}, {42, "42"}, {std::uint8_t{42}, "42"}, {true, "1"}, {-1, "4294967295"}};
  for (const auto& [number, page] : numbers) {
    EXPECT_EQ(PageOpenedBy(id::QW_TM_Update, widget_op::OpenBrandPage, {{key::Value, number}}),
              "https://www.zovalis.example/threats/" + page)
        << testing::PrintToString(number);
  }
}

TEST_F(AccountRecordsTest, AStoreKeepsWhatWasSavedBeforeAndNeverThePassword) {
  const Text backup = RecordKey(id::BackupAccount);
  Store(backup, u"Auth_Failed_Attempts", 5u);
  Store(backup, u"Auth_Lock_Until", u"2026-1-31T8:0:0.0");
  const auto records = Element(id::OnlineAccount);
  std::vector<PropertyBag> seen;
  const auto listener = MakeRef<ChangeListener>([&] { records->GetData(seen.emplace_back()); });
  records->Subscribe(listener, 0);

  const PropertyBag widget{{account_key::Widget, id::BackupAccount}};
  PropertyBag request = widget;
  request.Set(account_key::Cookie, StringObject{u"c"});
  request.Set(account_key::Password, Bytes{1, 2});
  request.Set(account_key::Connected, true);
  ASSERT_EQ(Act(id::OnlineAccount, op::Set, request), S_OK);
  EXPECT_EQ(Stored(backup, u"Cookie"), os::KeyValue(u"c"));
  EXPECT_EQ(StoredDword(backup, u"Auth_Failed_Attempts"), 5u);
  EXPECT_EQ(Stored(RecordKey(id::FamilyAccount), u"Data_TTL"), std::nullopt);
  EXPECT_EQ(Record(id::BackupAccount).Get<Bytes>(account_key::Password), (Bytes{1, 2}));

  ASSERT_EQ(seen.size(), 1u);
  const PropertyBag shown =
      *seen[0].Find<PropertyBag>(key::Value)->Find<PropertyBag>(id::BackupAccount);
  const SystemTime until{.year = 2026, .month = 1, .day = 31, .hour = 8};
  EXPECT_EQ(shown,
            (PropertyBag{{account_key::Connected, true}, {account_key::LockedUntil, until}}));

  EXPECT_EQ(Act(id::OnlineAccount, widget_op::SignOut, widget), S_OK);
  EXPECT_FALSE(Record(id::BackupAccount).Contains(account_key::Password));
  EXPECT_EQ(Act(id::OnlineAccount, widget_op::SignOut), E_INVALIDARG);
  EXPECT_EQ(Act(id::OnlineAccount, widget_op::SignOut, {{account_key::Widget, 226u}}), E_FAIL);
  EXPECT_EQ(Act(id::OnlineAccount, widget_op::GetFullRecords), E_NOTIMPL);
  EXPECT_EQ(seen.size(), 3u);
  records->Unsubscribe(listener.get());
}

TEST_F(AccountRecordsTest, ARecordWithoutANameShowsTheSuitesAccount) {
  EndClient();
  StopService();
  Store(u"Suite\\OnlineAccount", u"Account", u"suite");
  Store(RecordKey(id::BackupAccount), u"AccountName", u"own");
  SetUp();
  EXPECT_EQ(GetTextValue(Record(id::FamilyAccount), account_key::Name), u"suite");
  EXPECT_EQ(GetTextValue(Record(id::BackupAccount), account_key::Name), u"own");

  // Nor once the service names none.
  const auto pushes = Query<IChangeCallback>(Element(id::OnlineAccount));
  pushes->OnElementChanged({{channel::kDataKey, PropertyBag{{key::Value, PropertyBag()}}}},
                           id::OnlineAccount);
  EXPECT_EQ(GetTextValue(Record(id::FamilyAccount), account_key::Name), std::nullopt);
}

TEST_F(AccountRecordsTest, AFailedLoadIsTriedAgainAndNothingIsStoredMeanwhile) {
  Store(RecordKey(id::FamilyAccount), u"Auth_Failed_Attempts", 4u);
  const auto records = Element(id::OnlineAccount);
  {
    const ClassSubstitute no_store(kSettingsModule, kSettingsManagerClass,
                                   [](const Guid&, void**) { return rc::kFail; });
    PropertyBag data;
    EXPECT_EQ(records->GetData(data), E_FAIL);
    EXPECT_EQ(Act(id::FamilyAccount, widget_op::SignOut), E_FAIL);
  }
  EXPECT_EQ(Act(id::FamilyAccount, widget_op::SignOut), S_OK);
  EXPECT_EQ(StoredDword(RecordKey(id::FamilyAccount), u"Auth_Failed_Attempts"), 4u);
}

}  // namespace
}  // namespace zv::test
