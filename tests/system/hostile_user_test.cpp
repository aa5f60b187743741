// What a standard user cannot do to the host: mislead it, bloat it, or keep root from it.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <list>

#include "sdk/suite/global_events.h"
#include "sdk/suite/statistics.h"
#include "src/common/siblings.h"
#include "tests/peers/ipc_peer.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using testing::HasSubstr;
using testing::Optional;

// All but a little of the largest frame.
constexpr std::size_t kNearlyAFrame = (std::size_t{1} << 20) - 64;

struct Usage {
  long resident_kib = 0;
  long threads = 0;
};

Usage UsageOf(int process) {
  Usage usage;
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string word; status >> word;) {
    if (word == "VmRSS:") status >> usage.resident_kib;
    if (word == "Threads:") status >> usage.threads;
  }
  return usage;
}

class HostileUserTest : public SystemTest {
 protected:
  void SetUp() override {
    if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
  }

  // Once it has said that it is done.
  static std::unique_ptr<Process> Attack(const Words& arguments) {
    Words command{Program("ipc_peer")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto attacker = std::make_unique<Process>(AsStandardUser(command));
    EXPECT_EQ(attacker->ReadLine(), "ready") << attacker->Errors();
    return attacker;
  }
};

TEST_F(HostileUserTest, AFloodOfEventsLeavesTheHostFollowingIntrusionPrevention) {
  constexpr int kFlooders = 12;
  StartHost();
  ASSERT_TRUE(Shows("11", R"("1000":1)"));
  ASSERT_TRUE(Shows("2", R"("1002":1)"));

  std::list<Process> flooders;
  for (int i = 0; i < kFlooders; ++i) {
    flooders.emplace_back(AsStandardUser({Program("ipc_peer"), "post", "40", "1000000"}));
  }
  for (Process& flooder : flooders) {
    flooder.ReadLine();
    EXPECT_EQ(flooder.ReadLine(), "ready") << flooder.Errors();
  }
  Json({"store", "set", "Suite\\IntrusionPrevention", "13", "0"});
  EXPECT_TRUE(Shows("11", R"("1000":0)"));
  EXPECT_TRUE(Eventually([&] {
    return Json({"get", "2"}).find(R"("1002":1)") == std::string::npos;
  }));
}

TEST_F(HostileUserTest, UnfinishedFramesAndUnreadPushesCostTheHostLittle) {
  constexpr int kFloodPosts = 40;
  constexpr std::size_t kFloodSize = 60 * 1024;
  constexpr long kMostGrowthKib = 64 * 1024;
  constexpr long kMostNewThreads = 16;
  StartHost();
  Json({"get", "3"});
  const Usage before = UsageOf(host_->id());

  const auto holder = Attack({"hold", "300", std::to_string(kNearlyAFrame)});
  const auto subscriber = Attack({"subscribe", "200", "kqGEvt"});
  Ref<IGlobalEvents> events;
  Ref<IGlobalEventSender> sender;
  ASSERT_EQ(CreateGlobalEventObject(events), rc::kOk);
  ASSERT_EQ(events->GetSender(sender), S_OK);
  for (int post = 0; post < kFloodPosts; ++post) {
    ASSERT_EQ(sender->Post({.id = kFloodEvent, .data = {{0, Bytes(kFloodSize)}}}), S_OK);
  }
  EXPECT_THAT(Json({"get", "3"}), HasSubstr(R"("id":3)"));

  const Usage after = UsageOf(host_->id());
  EXPECT_LT(after.resident_kib - before.resident_kib, kMostGrowthKib);
  EXPECT_LT(after.threads - before.threads, kMostNewThreads);
}

TEST_F(HostileUserTest, IdleConnectionsOfOneUserKeepRootWaitingForNothing) {
  constexpr rlim_t kHostDescriptors = 1024;
  rlimit ours{};
  getrlimit(RLIMIT_NOFILE, &ours);
  rlimit host = ours;
  host.rlim_cur = kHostDescriptors;
  setrlimit(RLIMIT_NOFILE, &host);
  StartHost();
  setrlimit(RLIMIT_NOFILE, &ours);

  const auto idler = Attack({"idle", "3000"});
  Process root(CtlCommand({"--json", "get", "3"}));
  EXPECT_THAT(root.ReadLine(), Optional(HasSubstr(R"("id":3)"))) << root.Errors();
}

TEST_F(HostileUserTest, HisStatisticsQueriesKeepRootsQuick) {
  constexpr int kItems = 1000;  // All that a category keeps.
  constexpr int kConnections = 8;
  constexpr std::size_t kQueries = 400;
  constexpr auto kLongest = 20s;  // For all of root's queries, however few are done.
  constexpr std::size_t kLargestQuery = ((std::size_t{1} << 20) - 64) / sizeof(statistics::Record);
  StartHost();
  Ref<IIpc> ipc;
  ASSERT_EQ(CreateIpcObject(ipc), rc::kOk);
  Ref<IClientChannel> service;
  ASSERT_EQ(ipc->OpenChannel(statistics::kChannel, service), S_OK);
  const auto call = [&](const Guid& request, PropertyBag bag) {
    OptionalBag reply;
    return service->Call(request, bag, reply);
  };
  const auto now = ToTimePoint(os::UtcNow()).value();
  for (int item = 0; item < kItems; ++item) {
    ASSERT_EQ(call(statistics::SubmitRecordRequest,
                   {{statistics::key::Category, kBusyCategory},
                    {statistics::key::Time, ToSystemTime(now - std::chrono::minutes(item))},
                    {statistics::key::Count, 1u}}),
              S_OK);
  }
  const statistics::Record record{
      .category = kBusyCategory, .time = os::UtcNow(), .period = kMonth};
  const PropertyBag one{
      {statistics::key::Records, statistics::ToBlock<statistics::Record>({&record, 1})},
      {statistics::key::Number, 1u}};

  // The 95th and 99th percentiles of root's queries, measured to the microsecond, which the layer's
  // clock does not tell.
  using Watch = std::chrono::steady_clock;
  using Milliseconds = std::chrono::duration<double, std::milli>;
  const auto measure = [&] {
    std::vector<Watch::duration> waits;
    for (const auto end = Watch::now() + kLongest; waits.size() < kQueries && Watch::now() < end;) {
      const auto start = Watch::now();
      EXPECT_EQ(call(statistics::QueryRecordsRequest, one), S_OK);
      waits.push_back(Watch::now() - start);
    }
    std::ranges::sort(waits);
    return std::pair<Milliseconds, Milliseconds>(waits[waits.size() * 95 / 100],
                                                 waits[waits.size() * 99 / 100]);
  };
  const auto alone = measure();

  Process attacker(AsStandardUser(
      {Program("ipc_peer"), "query", std::to_string(kConnections), std::to_string(kLargestQuery)}));
  const auto records = attacker.ReadLine();
  ASSERT_EQ(attacker.ReadLine(), "ready") << attacker.Errors();
  const auto loaded = measure();
  // A build that is slower than that by itself, as a sanitizer's is, is held to twice its own.
  EXPECT_LT(loaded.first, std::max<Milliseconds>(10ms, 2 * alone.first))
      << "p95 " << loaded.first.count() << " ms and p99 " << loaded.second.count()
      << " ms, against " << alone.first.count() << " and " << alone.second.count()
      << " ms alone, while he asks for " << records.value_or("?") << " records";
}

}  // namespace
}  // namespace zv::test
