/*
 * Puts the host under load and breaks it or its clients at arbitrary moments. One test kills the
 * host a hundred times during writes and checks that no acknowledged value is lost. The other lets
 * 32 client processes write at once, stops one and kills another, and waits until the remaining
 * thirty agree with the service.
 */
#include <csignal>
#include <future>
#include <list>
#include <random>

#include "apps/common/modules.h"
#include "sdk/zvDataPr/data_provider.h"
#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/keys.h"
#include "tests/support/system_test.h"

namespace zv::test {
namespace {

using StressTest = SystemTest;

TEST_F(StressTest, AHundredKillsUnderWritesLoseNothingThatWasAcknowledged) {
  std::mt19937 random(std::random_device{}());
  DWORD acknowledged = 1;
  for (int kill = 0; kill < 100; ++kill) {
    StartHost();
    const auto provider =
        apps::CreateObject<IDataProvider>(kDataProviderModule, kDataProviderClass);
    Ref<IElementData> element;
    PropertyBag data;
    ASSERT_EQ(provider->GetElements(&id::EmailTimeout, 1, &element), S_OK);
    element->GetData(data);
    // The write that the kill cut off may have been stored too.
    ASSERT_THAT(data.GetDword(key::Value), testing::AnyOf(acknowledged, acknowledged + 1));
    // Counting goes on from what was really stored. If 41 was acknowledged and the kill cut off
    // the write of 42, either may be read here, and the next round starts from that one.
    acknowledged = *data.GetDword(key::Value);

    auto writer = std::async(std::launch::async, [&] {
      // The count rises only after S_OK, since a failed write returns first. The test thread
      // leaves acknowledged alone until writer.get() has returned, which is why a plain DWORD will
      // do.
      for (;; ++acknowledged) {
        PropertyBag arguments{{key::Value, acknowledged + 1}};
        const HRESULT written = element->ExecuteAction(op::Set, &arguments, nullptr);
        if (written != S_OK) return written;
      }
    });
    // Waits up to 20 ms, so that the kill falls at a different point of a write each time.
    writer.wait_for(std::chrono::microseconds(random() % 20000));
    KillHost();
    ASSERT_EQ(writer.get(), E_BROKEN_PIPE);
  }
}

TEST_F(StressTest, AStoppedAndAKilledClientLeaveTheOtherThirtyEqualToTheService) {
  StartHost();
  std::list<Process> clients;
  for (int i = 0; i < 32; ++i) clients.emplace_back(Words{Program("element_peer")});
  const auto tell_all = [&](const std::string& command) {
    for (Process& client : clients) client.Write(command + "\n");
  };
  const auto expect_all = [&](const std::string& line) {
    for (Process& client : clients) ASSERT_EQ(client.ReadLine(), line) << client.Errors();
  };
  expect_all("ready");

  tell_all("write");
  expect_all("writing");
  std::list<Process> victims;
  // Moves the first two clients to a list of their own, so that the commands and checks that
  // follow go to the other thirty. Both are hit after they have reported that they are writing.
  victims.splice(victims.end(), clients, clients.begin(), std::next(clients.begin(), 2));
  // A stopped process keeps its connections open but no longer reads from them, whereas the killed
  // one loses them.
  victims.front().Signal(SIGSTOP);
  victims.back().Signal(SIGKILL);
  expect_all("written");

  // A last write of a victim may still be on its way, so the service is asked anew each time.
  const auto all_equal = [&] {
    const std::string service = Json({"get", "131"});
    tell_all("show");
    bool equal = true;
    for (Process& client : clients) {
      // The quotes and the final comma keep a 5 from matching 51. Every client's line is read even
      // after a mismatch, as a line left unread would be taken for the answer of the next round.
      equal &= service.find("\"1000\":" + client.ReadLine().value() + ",") != std::string::npos;
    }
    return equal;
  };
  EXPECT_TRUE(Eventually(all_equal));
}

}  // namespace
}  // namespace zv::test
