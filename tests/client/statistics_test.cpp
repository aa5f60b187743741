#include "platform/os/text.h"
#include "sdk/suite/ipc.h"
#include "sdk/zvDataPr/action_ids.h"
#include "src/client/statistics/stat_service2_element_helper.h"
#include "src/client/statistics/stat_service_client.h"
#include "src/common/bag_text.h"
#include "tests/support/service_test.h"

namespace zv::test {
namespace {

using statistics::Record;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr TextView kState = u"Suite\\Statistics";
constexpr Guid kRisks = "{AC4EA9BD-5075-45F3-853B-C9594BD6DFF6}"_guid;
constexpr Guid kTrustedFiles = "{24B83842-0F08-448D-B434-CE62A6D6DD3B}"_guid;

LoggedEvent Failure(HRESULT result) { return {"-", 0, result, "101"}; }

class StatisticsTest : public ServiceTest {
 protected:
  static Ref<IStatServiceClient> Connect() {
    auto client = CreateStatServiceClient(nullptr);
    EXPECT_EQ(client->Connect(), S_OK);
    return client;
  }

  std::vector<PropertyBag> RowsOfFirstSection() {
    OptionalBag out;
    EXPECT_EQ(Act(id::Statistics, action::ReadStatistics, {}, &out), S_OK);
    const auto& section = *out.value().Find<ObjectList>(0)->at(0).As<PropertyBag>();
    std::vector<PropertyBag> rows;
    for (const Value& row : *section.Find<ObjectList>(4)) rows.push_back(*row.As<PropertyBag>());
    return rows;
  }
};

TEST_F(StatisticsTest, RowsWithACountComeFirstAndLeadToTheirDetails) {
  Store(u"Zovalis\\Layout", u"Product", 2u);
  const auto order = [&] {
    std::vector<DWORD> categories;
    for (const auto& row : RowsOfFirstSection()) {
      categories.push_back(row.Find<Guid>(2)->data1);
      EXPECT_TRUE(row.GetDword(5) != 0u || !row.Contains(6));
    }
    return categories;
  };
  EXPECT_THAT(order(), ElementsAre(0xAC4EA9BD, 0x3147DA16, 0x0C4A627A, 0x24B83842, 0xFEF05A0B,
                                   0x25E9131A, 0x0794EACC));

  Store(kState, u"{0794EACC-CA18-4C05-94FE-A44325E781E0}", 900u);
  Store(kState, GuidToString(kTrustedFiles), 5u);
  EXPECT_THAT(order(), ElementsAre(0x24B83842, 0x0794EACC, 0xAC4EA9BD, 0x3147DA16, 0x0C4A627A,
                                   0xFEF05A0B, 0x25E9131A));
  const auto rows = RowsOfFirstSection();
  EXPECT_EQ(rows[0], (PropertyBag{{2, kTrustedFiles},
                                  {3, StringObject{u"Files known to be trustworthy: 5"}},
                                  {5, 5u},
                                  {6, PropertyBag{{0, 0u}, {1, 111u}}}}));
  const StringObject view{u"/view {5A002166-E96D-4817-BA3C-379555140F57}"};
  EXPECT_EQ(rows[1].Get<PropertyBag>(6), (PropertyBag{{0, 0u}, {1, 18u}, {2, view}}));
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

TEST_F(StatisticsTest, RisksLeadToTheFirstViewThatHasEntries) {
  Store(kState, GuidToString(kRisks), 1u);
  const auto command = [&] {
    return GetTextValue(*RowsOfFirstSection()[0].Get<PropertyBag>(6), 2);
  };
  EXPECT_EQ(command(), u"/view {D95BE975-071A-4825-B454-C8DC81BD63D8}");
  for (const TextView view :
       {u"{002F1D4B-400A-4BC3-82D4-2BAB1B0E8870}", u"{300C45C0-ACA0-45DE-BEDA-83A7900F1617}"}) {
    Store(u"Suite\\MessageCentre", view, 1u);
    EXPECT_EQ(command(), Concat(u"/view ", view));
  }
}

TEST_F(StatisticsTest, CountsCoverThirtyDaysOrAllTime) {
  const auto client = Connect();
  for (const Guid& category : {kRisks, kTrustedFiles}) {
    for (const int age : {29, 31}) {
      const SystemTime time = ToSystemTime(os::Now() - std::chrono::days(age));
      EXPECT_EQ(client->SubmitRecord(category, time, age, 0), S_OK);
    }
  }
  const auto rows = RowsOfFirstSection();
  EXPECT_EQ(rows[0].GetDword(5), 29u);
  EXPECT_EQ(rows[1].GetDword(5), 60u);
}

TEST_F(StatisticsTest, TheSwitchIsInvertedAndOtherActionsAreRefused) {
  const std::pair<PropertyBag, DWORD> switches[] = {
      {{{key::Value, 1u}}, 0}, {{}, 1}, {{{key::Value, 7u}}, 0}, {{{key::Value, 0u}}, 1}};
  for (const auto& [arguments, enabled] : switches) {
    EXPECT_EQ(Act(id::Statistics, action::SwitchStatistics, arguments), S_OK);
    EXPECT_EQ(StoredDword(kState, u"Enabled"), enabled);
  }
  OptionalBag taken = PropertyBag();
  EXPECT_EQ(Act(id::Statistics, 1003), E_INVALIDARG);
  // The log writes a repeat of an event once a second at most.
  os::ManualClock clock;
  EXPECT_EQ(Act(id::Statistics, action::ReadStatistics), E_INVALIDARG);
  clock.Advance(1s);
  EXPECT_EQ(Act(id::Statistics, action::ReadStatistics, {}, &taken), E_INVALIDARG);
  EXPECT_THAT(ErrorEvents(), ElementsAre(Failure(E_INVALIDARG), Failure(E_INVALIDARG)));
}

TEST_F(StatisticsTest, TheClientSpeaksEveryRequest) {
  const auto client = Connect();
  EXPECT_EQ(client->Connect(), S_OK);
  DWORD number = 0;
  EXPECT_EQ(client->SetCategoryValues(kRisks, 3, 4), S_OK);
  EXPECT_EQ(StoredDword(kState, Concat(GuidToString(kRisks), u".Second")), 4u);
  EXPECT_EQ(client->SetCategoryValue(kRisks, 10), S_OK);
  EXPECT_EQ(client->GetCategoryValue(kRisks, number), S_OK);
  EXPECT_EQ(number, 10u);
  EXPECT_EQ(client->SendSignal(), S_OK);
  EXPECT_EQ(StoredDword(kState, u"Signals"), 1u);

  SystemTime now = os::UtcNow();
  for (const DWORD count : {1, 2}) EXPECT_EQ(client->SubmitRecord(kRisks, now, count, 0), S_OK);
  EXPECT_EQ(client->QueryRecord(kRisks, now, number), S_OK);
  EXPECT_EQ(number, 13u);

  std::array<statistics::Item, 3> items{};
  EXPECT_EQ(client->QueryCategoryItems(kRisks, {items.data(), 1}, number), statistics::kMoreItems);
  EXPECT_EQ(number, 2u);
  EXPECT_THAT(items[0], testing::Each(0));
  EXPECT_EQ(client->QueryCategoryItems(kRisks, items, number), S_OK);
  EXPECT_EQ(items[number - 1][16], 2);

  EXPECT_EQ(client->SetEnabled(false), S_OK);
  EXPECT_EQ(client->SubmitRecord(kRisks, now, 1, 0), statistics::kSwitchedOff);
  EXPECT_THAT(ErrorEvents(), IsEmpty());
}

// A service that gives one answer to everything.
class FixedService final : public Object<IIpc, IClientChannel> {
 public:
  HRESULT CreateServer(TextView, Ref<IServerChannel>&) override { return E_NOTIMPL; }
  HRESULT OpenChannel(TextView, Ref<IClientChannel>& out) override {
    out = this;
    return S_OK;
  }

  HRESULT RegisterHandler(const Guid&, Ref<IMessageHandler>) override { return E_NOTIMPL; }
  HRESULT Call(const Guid&, const OptionalBag&, OptionalBag& reply) override {
    reply = answer;
    return result;
  }
  HRESULT Close() override { return S_OK; }

  OptionalBag answer;
  HRESULT result = S_OK;
};

TEST_F(StatisticsTest, TheClientTrustsNoSizeInAReply) {
  const auto service = MakeRef<FixedService>();
  Substitute(kIpcModule, kIpcClass, HandOut(service));
  const auto client = Connect();
  std::vector<Record> records(2);
  std::vector<statistics::Item> items(2);
  DWORD count = 0;

  // The log writes a repeat of an event once a second at most.
  os::ManualClock clock;
  EXPECT_EQ(client->QueryRecords(records), E_FAIL);
  service->answer = PropertyBag{{4, 3u}, {5, Bytes(111)}, {7, Bytes(59)}, {8, 0}};
  clock.Advance(1s);
  EXPECT_EQ(client->QueryRecords(records), E_FAIL);
  clock.Advance(1s);
  EXPECT_EQ(client->QueryCategoryItems(kRisks, items, count), E_FAIL);

  service->answer = PropertyBag{{4, 3u}, {5, Bytes(168)}, {7, Bytes(60)}, {8, 0}};
  EXPECT_EQ(client->QueryRecords(records), S_OK);
  EXPECT_EQ(client->QueryCategoryItems(kRisks, items, count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ErrorEvents(), std::vector(3, Failure(E_FAIL)));
}

TEST_F(StatisticsTest, OnlyUnusualFailuresRaiseAnEvent) {
  const auto service = MakeRef<FixedService>();
  Substitute(kIpcModule, kIpcClass, HandOut(service));
  const auto client = CreateStatServiceClient(nullptr);
  EXPECT_EQ(client->SetEnabled(true), E_FAIL);
  EXPECT_EQ(client->SendSignal(), E_FAIL);

  client->Connect();
  service->result = statistics::kNoRecords;
  EXPECT_EQ(client->QueryRecords({}), statistics::kNoRecords);
  EXPECT_EQ(client->SendSignal(), statistics::kNoRecords);
  service->result = statistics::kNotReady;
  EXPECT_EQ(client->SendSignal(), statistics::kNotReady);
  EXPECT_EQ(client->SetEnabled(true), statistics::kNotReady);
  EXPECT_THAT(ErrorEvents(),
              ElementsAre(Failure(E_FAIL), Failure(E_POINTER), Failure(statistics::kNoRecords),
                          Failure(statistics::kNotReady)));
}

TEST(FormatInteger64Test, GroupsAsTheLocaleDoes) {
  struct Grouping : std::numpunct<wchar_t> {
    wchar_t do_thousands_sep() const override { return L'\u202F'; }
    std::string do_grouping() const override { return "\3"; }
  };
  EXPECT_EQ(FormatInteger64(-1234567, {std::locale::classic(), new Grouping}),
            u"-1\u202F234\u202F567");
  EXPECT_EQ(FormatInteger64(1234, std::locale::classic()), u"1234");
}

}  // namespace
}  // namespace zv::test
