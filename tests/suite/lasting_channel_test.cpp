/*
 * Puts a LastingChannel through two losses in a row by ending and restarting the peer server, with
 * a manual clock deciding when the channel looks again and two events holding its callback open so
 * that the second loss falls inside it.
 */
#include "suite/common/lasting_channel.h"

#include "platform/os/clock.h"
#include "platform/os/installation.h"
#include "tests/peers/ipc_peer.h"
#include "tests/support/basics.h"
#include "tests/support/process.h"

namespace zv::test {
namespace {

using suite::LastingChannel;

std::unique_ptr<Process> Serve() {
  auto server = std::make_unique<Process>(Words{Program("ipc_peer"), "serve", "test"});
  EXPECT_EQ(server->ReadLine(), "ready") << server->Errors();
  return server;
}

// The server goes again just after the channel has found it, while its sinks hear that it is back:
// that loss is not lost, and the channel finds the next server too.
TEST(LastingChannelTest, AServerThatGoesWhileTheSinksHearOfItsReturnIsFoundAgain) {
  const TempRoot root;
  ASSERT_EQ(os::CreateRootFolders(), S_OK);
  os::ManualClock clock;
  auto server = Serve();
  std::atomic<int> returns = 0;
  os::Event returned;
  os::Event go;
  const auto back = [&] {
    // Only the first return is held up; later ones are just counted, which lets the count reach 2
    // below.
    if (++returns > 1) return;
    returned.Set();
    go.Wait();
  };
  std::shared_ptr<LastingChannel> channel;
  ASSERT_EQ(LastingChannel::Open(u"test", std::nullopt, back, channel), S_OK);
  std::atomic<DWORD> pushed = 0;
  ASSERT_EQ(channel->RegisterHandler(kPush,
                                     [&](const Peer&, const PropertyBag& push, OptionalBag&) {
                                       pushed = push.GetDword(0).value_or(0);
                                       return S_OK;
                                     }),
            S_OK);

  server.reset();
  // The clock may advance only once the channel is in its first pause, or the step would pass
  // before the wait began.
  ASSERT_TRUE(clock.AwaitWait(LastingChannel::kFirstPause));
  server = Serve();
  clock.Advance(LastingChannel::kFirstPause);
  ASSERT_TRUE(Eventually([&] { return returned.IsSet(); }));
  // The first callback is still waiting for go, so this loss comes while the return is being
  // announced.
  server.reset();
  server = Serve();
  go.Set();
  EXPECT_TRUE(Becomes([&] { return returns.load(); }, 2));
  OptionalBag reply;
  EXPECT_EQ(channel->Call(kPush, PropertyBag{{0, 7u}}, reply), S_OK);
  EXPECT_TRUE(Becomes([&] { return pushed.load(); }, 7u));
  channel->Close();
}

}  // namespace
}  // namespace zv::test
