/*
 * Exercises named channels between clients and servers, from whole calls down to single frames on
 * a raw socket. One fixture starts a peer program as the server in another process and calls it
 * from here, learning how far a peer has got from the lines it prints. The other fixture serves
 * channels inside the test process, or just listens on a socket, so that a manual clock can carry
 * waits to their limits without the test sitting through them. Calls that are meant to block run
 * in futures, and latches and promises put the threads in a known order before the event under
 * test.
 */
#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <csignal>
#include <future>
#include <latch>

#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "suite/common/siblings.h"
#include "suite/ipc/channels.h"
#include "suite/ipc/socket.h"
#include "tests/peers/ipc_peer.h"
#include "tests/support/basics.h"
#include "tests/support/process.h"

namespace zv::test {
namespace {

using testing::HasSubstr;

constexpr TextView kName = u"test";

// A server in another process, and a client of it here.
class IpcTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(os::CreateRootFolders(), S_OK);
    // Set before the server starts, because a child takes its environment as it stands at that
    // moment. Some tests depend on what the server then writes: they want its error output empty,
    // or look in it for a warning.
    setenv("ZV_TRACE", "warning", 1);
    server_ = Start({Program("ipc_peer"), "serve", "test"});
    ASSERT_EQ(suite::OpenChannel(kName, channel_), S_OK);
  }

  static std::unique_ptr<Process> Start(const Words& command) {
    auto process = std::make_unique<Process>(command);
    // Waiting for this line lets the caller connect at once, with no retries. A failure is noted
    // but not fatal, since a function that returns a value cannot use ASSERT; the peer's error
    // output goes into the message.
    EXPECT_EQ(process->ReadLine(), "ready") << process->Errors();
    return process;
  }

  HRESULT Call(const Guid& message, const OptionalBag& request = std::nullopt) {
    OptionalBag reply;
    return channel_->Call(message, request, reply);
  }

  // The call needs a thread of its own, as it does not return while the handler blocks. The line
  // read from the server shows that the request has reached the handler, so whatever the test does
  // next happens with the call in flight. The future's destructor waits for the call, so the test
  // must end it, by killing the server or closing the channel.
  std::future<HRESULT> StartBlockedCall() {
    auto call = std::async(std::launch::async, [&] { return Call(kBlock); });
    EXPECT_EQ(server_->ReadLine(), "blocked");
    return call;
  }

  // Members are destroyed in reverse order: the channel goes first, then the server process, and
  // the temporary root last, when neither of them needs it any more.
  TempRoot root_;
  std::unique_ptr<Process> server_;
  Ref<IClientChannel> channel_;
};

TEST_F(IpcTest, TheCallerGetsTheHandlersResultAndReply) {
  // The echo handler returns value 0 as its result and the whole bag as its reply. E_ABORT
  // therefore also shows that a failing result does not cost the caller the reply.
  const PropertyBag request{{0, E_ABORT}, {1, Bytes(500'000, 7)}};
  OptionalBag reply;
  EXPECT_EQ(channel_->Call(kEcho, request, reply), E_ABORT);
  EXPECT_TRUE(reply == request);
  EXPECT_EQ(Call(kNullGuid), E_FAIL);
  // The payload alone is as large as a whole frame may be, so with anything around it the request
  // cannot fit. The call after it shows that the refusal left the channel usable.
  EXPECT_EQ(Call(kEcho, PropertyBag{{1, Bytes(ipc::kMaxFrameSize)}}), E_INVALIDARG);
  EXPECT_EQ(Call(kEcho), S_OK);

  Ref<IClientChannel> other;
  Ref<IServerChannel> rival;
  EXPECT_EQ(suite::OpenChannel(u"nobody", other), kNoSuchChannel);
  // The peer already serves this name, so a second server is turned away and does not take the
  // name over.
  EXPECT_EQ(suite::CreateServer(kName, rival), E_ALREADY_EXISTS);
}

TEST_F(IpcTest, ABlockedHandlerHoldsUpNobodyAndADeadServerFailsItsCallsForGood) {
  auto blocked = StartBlockedCall();
  EXPECT_EQ(Call(kEcho), S_OK);
  const auto listener = Start({Program("ipc_peer"), "listen", "test"});
  // This request makes the server push the bag to its subscribers. The listener prints value 0,
  // hence the 5 below, while the first handler is still blocked.
  EXPECT_EQ(Call(kPush, PropertyBag{{0, 5u}}), S_OK);
  EXPECT_EQ(listener->ReadLine(), "5");

  // SIGKILL leaves the server no chance to answer or say goodbye, so the blocked call can end only
  // through the broken connection.
  server_->Signal(SIGKILL);
  EXPECT_EQ(blocked.get(), E_BROKEN_PIPE);
  // The old process must be gone before the next one claims the name, which is refused while
  // somebody serves it.
  server_->Wait();
  server_ = Start({Program("ipc_peer"), "serve", "test"});
  // A healthy server now has the same name, yet the channel stays broken: it does not reconnect by
  // itself, and a client has to open a new one.
  EXPECT_EQ(Call(kEcho), E_BROKEN_PIPE);
}

TEST_F(IpcTest, ClosingFailsTheCallsInFlight) {
  auto blocked = StartBlockedCall();
  // Closing on this thread has to wake the call that waits on another. The server cannot help,
  // since its handler is still blocked.
  channel_->Close();
  EXPECT_EQ(blocked.get(), E_BROKEN_PIPE);
}

TEST_F(IpcTest, PushesArriveInOrderAndTheirHandlerMayCallAndClose) {
  constexpr DWORD kCount = 500;
  std::vector<DWORD> received;
  std::promise<void> done;
  // The handler calls over the channel that is delivering to it, which would hang if the reply had
  // to wait for the handler to finish. The vector has no lock: it relies on pushes being delivered
  // one at a time, and the test reads it only after the promise is kept.
  const auto receive = [&](const Peer&, const PropertyBag& push, OptionalBag&) {
    EXPECT_EQ(Call(kEcho), S_OK);
    received.push_back(*push.GetDword(0));
    // Closing from inside the handler must not wait for that same handler to return. The promise
    // is kept only if the close succeeded.
    if (received.size() == kCount && channel_->Close() == S_OK) done.set_value();
    return S_OK;
  };
  ASSERT_EQ(channel_->RegisterHandler(kPush, MakeHandler(receive)), S_OK);
  // The result is not checked, because the handler may close the channel on the last push before
  // the reply to that request has come back.
  for (DWORD number = 0; number < kCount; ++number) Call(kPush, PropertyBag{{0, number}});
  done.get_future().wait();
  EXPECT_TRUE(std::ranges::is_sorted(received));
}

TEST_F(IpcTest, AStoppedReaderCatchesUpWithinTheBoundAndIsDroppedBeyondIt) {
  constexpr std::size_t kPushSize = 64 * 1024;
  // So many payloads alone fill the backlog. Half as many leave room for what the frames add, and
  // twice as many are meant to overrun it.
  constexpr DWORD kBound = ipc::kMaxPushBacklog / kPushSize;
  const auto stopped = Start({Program("ipc_peer"), "listen", "test"});
  const auto awake = Start({Program("ipc_peer"), "listen", "test"});
  const auto push_while_stopped = [&](DWORD count) {
    // A stopped process keeps its connection open but reads nothing, so its pushes pile up at the
    // server. The awake listener must print each number before the next is sent, which shows that
    // one stuck reader does not hold up another.
    stopped->Signal(SIGSTOP);
    for (DWORD number = 0; number < count; ++number) {
      ASSERT_EQ(Call(kPush, PropertyBag{{0, number}, {1, Bytes(kPushSize)}}), S_OK);
      ASSERT_EQ(awake->ReadLine(), std::to_string(number));
    }
    stopped->Signal(SIGCONT);
  };

  push_while_stopped(kBound / 2);
  for (DWORD number = 0; number < kBound / 2; ++number) {
    ASSERT_EQ(stopped->ReadLine(), std::to_string(number));
  }
  // Falling behind within the bound is no event worth a warning. The output has to be empty here
  // for the warning found after the second, larger batch to belong to that batch.
  EXPECT_EQ(server_->Errors(), "");
  push_while_stopped(kBound * 2);
  EXPECT_THAT(server_->Errors(), HasSubstr("stopped reading"));
}

// State is coalesced, not dropped: a reader stopped far beyond the bound gets, once it reads again,
// what its socket held and then the newest push of each subject, in the order they were sent.
TEST_F(IpcTest, AReaderStoppedFarBehindGetsTheNewestStateOfEachSubjectInOrder) {
  constexpr std::size_t kPushSize = 64 * 1024;
  // The payloads come to four times the backlog, so a server that merely queued them would have to
  // drop the reader.
  constexpr DWORD kCount = 4 * ipc::kMaxPushBacklog / kPushSize;
  constexpr DWORD kSubjects = 3;
  const auto stopped = Start({Program("ipc_peer"), "listen", "test"});
  stopped->Signal(SIGSTOP);
  for (DWORD number = 0; number < kCount; ++number) {
    // Value 2 is the subject, which goes round as 0, 1, 2, 0 and so on. A newer push may replace a
    // waiting one of the same subject.
    const PropertyBag push{{0, number}, {1, Bytes(kPushSize)}, {2, number % kSubjects}};
    ASSERT_EQ(Call(kPushState, push), S_OK);
  }
  stopped->Signal(SIGCONT);
  std::vector<std::string> lines;
  do {
    // The listener prints subject and number, and the push sent last must also arrive last, so its
    // line ends the loop. If the listener ends early, the substitute text stops the loop instead
    // and the checks below fail.
    lines.push_back(stopped->ReadLine().value_or("(the end)"));
  } while (lines.back() != fmt::format("{}:{}", (kCount - 1) % kSubjects, kCount - 1) &&
           lines.back() != "(the end)");
  // More than half of the pushes must have been replaced before they were sent on; otherwise the
  // test would not have shown any coalescing.
  EXPECT_LT(lines.size(), kCount / 2);
  ASSERT_GE(lines.size(), kSubjects);
  for (DWORD last = 0; last < kSubjects; ++last) {
    // The last three lines must be the last three pushes, one for each subject. If kCount were
    // 256, they would be 1:253, 2:254 and 0:255.
    const DWORD number = kCount - kSubjects + last;
    EXPECT_EQ(lines[lines.size() - kSubjects + last],
              fmt::format("{}:{}", number % kSubjects, number));
  }
  EXPECT_EQ(server_->Errors(), "");
}

// The server ends a subscriber that has gone while another is arriving; the newcomer must keep its
// subscription, whatever readiness the server had already collected for the one that went.
TEST_F(IpcTest, ASubscriberThatGoesAtOnceCostsTheNextOneNothing) {
  constexpr DWORD kRounds = 500;
  const Bytes subscribe = *ipc::EncodeFrame({ipc::FrameKind::kSubscribe});
  for (DWORD round = 0; round < kRounds && !HasFailure(); ++round) {
    os::Descriptor socket;
    ASSERT_EQ(ipc::Connect(os::SharedRunPath(kName), socket), S_OK);
    // The connection is a temporary and ends with this statement, so the server is left with a
    // subscriber that has already gone just as the next client arrives.
    ASSERT_EQ(ipc::Connection(std::move(socket)).Send(subscribe), S_OK);

    // Outlives the channel, whose delivery thread sets it.
    std::atomic<bool> pushed = false;
    Ref<IClientChannel> staying;
    ASSERT_EQ(suite::OpenChannel(kName, staying), S_OK);
    const auto receive = [&](const Peer&, const PropertyBag&, OptionalBag&) {
      pushed = true;
      return S_OK;
    };
    ASSERT_EQ(staying->RegisterHandler(kPush, MakeHandler(receive)), S_OK);
    ASSERT_EQ(Call(kPush, PropertyBag{{0, round}}), S_OK);
    // The handler was registered before the push was requested, so the push must reach it. The
    // call that follows shows that requests work on this connection too.
    EXPECT_TRUE(Eventually([&] { return pushed.load(); })) << "round " << round;
    OptionalBag reply;
    EXPECT_EQ(staying->Call(kEcho, std::nullopt, reply), S_OK) << "round " << round;
  }
}

TEST_F(IpcTest, AMalformedFrameClosesOnlyItsOwnConnection) {
  const Bytes sound =
      *ipc::EncodeFrame({ipc::FrameKind::kRequest, kEcho, S_OK, PropertyBag{{1, 1u}}});
  // Each changed byte breaks one rule. A frame opens with its length, lowest byte first, and has
  // its kind at offset 4. 0xFF at offset 3 thus claims at least 4,278,190,080 bytes, 3 at offset 0
  // claims less than a header, and one less than the true length cuts the bag short.
  const auto with_byte = [&](std::size_t offset, std::uint8_t value) {
    Bytes frame = sound;
    frame[offset] = value;
    return frame;
  };
  PropertyBag deep;
  // Wraps the bag in another a hundred times. The encoder accepts this depth, so it is the
  // receiving side that has to refuse it.
  for (int depth = 0; depth < 100; ++depth) deep = PropertyBag{{0, deep}};
  const std::pair<const char*, Bytes> cases[] = {
      {"oversized", with_byte(3, 0xFF)},
      {"shorter than a header", with_byte(0, 3)},
      {"a bag that is cut off", with_byte(0, sound[0] - 1)},
      {"unknown kind", with_byte(4, 9)},
      {"a push from a client", with_byte(4, 4)},
      {"too deep", *ipc::EncodeFrame({ipc::FrameKind::kRequest, kEcho, S_OK, deep})}};
  for (const auto& [what, frame] : cases) {
    os::Descriptor socket;
    ASSERT_EQ(ipc::Connect(os::SharedRunPath(kName), socket), S_OK);
    ipc::Connection connection(std::move(socket));
    ipc::Frame answer;
    // The bytes themselves go out, but no answer comes: the server ends the connection. The
    // fixture's own channel must not notice, which the call after this checks.
    EXPECT_TRUE(connection.Send(frame) == S_OK && !connection.Receive(answer)) << what;
    EXPECT_EQ(Call(kEcho), S_OK) << what;
  }
}

TEST_F(IpcTest, AStandardUsersChannelIsHisOwnAndReplacesNoService) {
  if (!CanSwitchUser()) GTEST_SKIP() << "needs root";
  const Words serve = AsStandardUser({Program("ipc_peer"), "serve", "test"});
  // While the fixture's server holds the name, the standard user's attempt prints the error in
  // place of the ready line.
  EXPECT_EQ(RunToEnd(serve).output, Hex(E_ALREADY_EXISTS) + "\n");

  server_.reset();
  const auto squatter = Start(serve);
  // The user's server is running under this name now, but this process, as root, must not be led
  // to it.
  EXPECT_EQ(suite::OpenChannel(kName, channel_), kNoSuchChannel);
  // The path is worked out here, in the root process, and handed to the peer, which then sits
  // there as the standard user. Root must still find no channel.
  const auto in_roots_place =
      Start(AsStandardUser({Program("ipc_peer"), "squat", os::NativePath(os::UserRunPath(kName))}));
  EXPECT_EQ(suite::OpenChannel(kName, channel_), kNoSuchChannel);
  // Start checks the ready line, so these two statements are tests in themselves: the user's
  // listener gets going with the user's own server, and root can serve the name although the
  // user's server still runs.
  Start(AsStandardUser({Program("ipc_peer"), "listen", "test"}));
  Start({Program("ipc_peer"), "serve", "test"});
}

// A server, or a mere listener, in this process, so that the test can move its clock.
class LocalIpcTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(os::CreateRootFolders(), S_OK); }

  static os::Descriptor Connect(TextView name) {
    os::Descriptor socket;
    EXPECT_EQ(ipc::Connect(os::SharedRunPath(name), socket), S_OK);
    return socket;
  }

  TempRoot root_;
  // Nothing is handed this clock, yet waits inside the channels show up in it and end when it
  // advances, so it governs the process while it exists. Channels are locals of the tests and are
  // gone before it is.
  os::ManualClock clock_;
};

// A service has a second socket, which only its own user and root may connect to, since that takes
// the right to write it; it goes with the service.
TEST_F(LocalIpcTest, AServiceKeepsADoorThatOnlyUsersWithFullRightsCanOpen) {
  Ref<IServerChannel> server;
  ASSERT_EQ(suite::Serve(kName, {}, server), S_OK);
  struct stat door {};
  struct stat everyones {};
  const Text path = os::SharedRunPath(kName);
  ASSERT_EQ(stat(os::NativePath(ipc::FullRightsPath(path)).c_str(), &door), 0);
  ASSERT_EQ(stat(os::NativePath(path).c_str(), &everyones), 0);
  // The mask drops the file type, which stat reports in the same field, and leaves the permission
  // bits.
  EXPECT_EQ(door.st_mode & 0777, 0600);
  EXPECT_EQ(door.st_uid, geteuid());
  EXPECT_EQ(everyones.st_mode & 0777, 0666);

  server->Close();
  EXPECT_FALSE(os::FileExists(ipc::FullRightsPath(path)));
}

TEST_F(LocalIpcTest, AFrameUnfinishedForTenSecondsEndsOnlyItsOwnConnection) {
  const auto echo = [](const Peer&, const PropertyBag& request, OptionalBag& reply) {
    reply = request;
    return S_OK;
  };
  Ref<IServerChannel> server;
  ASSERT_EQ(suite::Serve(kName, {{kEcho, echo}}, server), S_OK);
  Ref<IClientChannel> client;
  ASSERT_EQ(suite::OpenChannel(kName, client), S_OK);

  Bytes frame = *ipc::EncodeFrame({ipc::FrameKind::kRequest, kEcho, S_OK, PropertyBag{{1, 1u}}});
  // Without its last byte the frame stays incomplete, and the server has to wait for the rest.
  frame.pop_back();
  ipc::Connection slow(Connect(kName));
  ASSERT_EQ(slow.Send(frame), S_OK);
  // The clock may move only once the ten-second wait has begun, or the advance would not count
  // towards it. Nine seconds and one then reach the limit exactly, with another client served in
  // between.
  ASSERT_TRUE(clock_.AwaitWait(10s));
  clock_.Advance(9s);
  OptionalBag reply;
  EXPECT_EQ(client->Call(kEcho, PropertyBag{{1, 2u}}, reply), S_OK);
  clock_.Advance(1s);
  ipc::Frame answer;
  EXPECT_FALSE(slow.Receive(answer));
  EXPECT_EQ(client->Call(kEcho, PropertyBag{{1, 3u}}, reply), S_OK);
}

// The channels of a process share their threads, so handlers that wait on both of them must still
// leave a thread for each channel's other clients.
TEST_F(LocalIpcTest, HandlersThatWaitOnTwoChannelsHoldUpNeitherChannel) {
  constexpr std::ptrdiff_t kWaitingOnEach = 2;
  constexpr std::array<TextView, 2> kNames = {u"first", u"second"};
  // Two waiting calls on each of two channels make four. Once the latch opens, all four handlers
  // are known to be occupying threads.
  std::latch entered(kWaitingOnEach * kNames.size());
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  const auto wait = [&](const Peer&, const PropertyBag&, OptionalBag&) {
    entered.count_down();
    released.wait();
    return S_OK;
  };
  const auto echo = [](const Peer&, const PropertyBag&, OptionalBag&) { return S_OK; };
  std::vector<Ref<IServerChannel>> servers(kNames.size());
  // Both vectors get their full size at the start, because the tasks below keep references to the
  // clients, and growth would move the elements.
  std::vector<Ref<IClientChannel>> clients(kNames.size());
  std::vector<std::future<HRESULT>> waiting;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    ASSERT_EQ(suite::Serve(kNames[i], {{kBlock, wait}, {kEcho, echo}}, servers[i]), S_OK);
    ASSERT_EQ(suite::OpenChannel(kNames[i], clients[i]), S_OK);
    for (std::ptrdiff_t call = 0; call < kWaitingOnEach; ++call) {
      waiting.push_back(std::async(std::launch::async, [&client = clients[i]] {
        OptionalBag reply;
        return client->Call(kBlock, std::nullopt, reply);
      }));
    }
  }
  entered.wait();
  for (const auto& client : clients) {
    OptionalBag reply;
    // These calls must be answered while the four handlers still wait; the release comes only
    // after them.
    EXPECT_EQ(client->Call(kEcho, std::nullopt, reply), S_OK);
  }
  release.set_value();
  for (auto& call : waiting) EXPECT_EQ(call.get(), S_OK);
}

// A client that the server accepts while it closes must not be left connected and never served,
// though the process's threads go on serving another channel.
TEST_F(LocalIpcTest, AClosedChannelAdmitsNobodyAndEveryCallOnItEnds) {
  constexpr int kRounds = 100;
  constexpr int kClients = 8;
  const auto echo = [](const Peer&, const PropertyBag&, OptionalBag&) { return S_OK; };
  Ref<IServerChannel> other;
  ASSERT_EQ(suite::Serve(u"other", {{kEcho, echo}}, other), S_OK);
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    Ref<IServerChannel> server;
    ASSERT_EQ(suite::Serve(kName, {{kEcho, echo}}, server), S_OK);
    // Eight clients and this thread make nine, and all go on together, so that the close falls
    // among connections being opened and calls being made.
    std::latch started(kClients + 1);
    std::vector<std::future<void>> clients;
    clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::async(std::launch::async, [&] {
        started.arrive_and_wait();
        // A failure is the expected way out of this loop. A client left connected but unserved
        // would stay inside its call, and its future would not become ready.
        for (;;) {
          Ref<IClientChannel> client;
          if (Failed(suite::OpenChannel(kName, client))) return;
          OptionalBag reply;
          if (Failed(client->Call(kEcho, std::nullopt, reply))) return;
        }
      }));
    }
    started.arrive_and_wait();
    server->Close();
    for (auto& client : clients) {
      // This wait runs in real time, while the fixture's clock stands still throughout the test. A
      // call therefore cannot end by running out of patience, only because the channel closed.
      ASSERT_EQ(client.wait_for(kPatience), std::future_status::ready) << "in round " << round;
    }
  }
}

// A host that is stopped, or too busy to accept and read, fails its clients within seconds, and
// counts as lost: no later call waits for it again.
TEST_F(LocalIpcTest, AHostThatAcceptsOrReadsNothingIsGivenUp) {
  constexpr TextView kDeaf = u"deaf";
  os::Descriptor listener;
  ASSERT_EQ(ipc::Listen(os::SharedRunPath(kDeaf), listener), S_OK);
  const auto call = [](IClientChannel& channel, std::size_t size) {
    OptionalBag reply;
    return channel.Call(kEcho, PropertyBag{{1, Bytes(size)}}, reply);
  };
  // Until the clock has moved through the patience, nothing is given up.
  const auto given_up = [&](std::future<HRESULT> pending) {
    // The first wait, in real time, gives the call time to start and shows that it does not return
    // at once. One millisecond short of the patience it must still be pending. After that the
    // clock goes on in whole patiences, since one step need not be enough.
    EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
    clock_.Advance(ipc::kPatience - 1ms);
    EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
    while (pending.wait_for(10ms) != std::future_status::ready) clock_.Advance(ipc::kPatience);
    return pending.get();
  };

  // Accepted and never read, a frame that fits the socket and one that does not.
  for (const std::size_t size : {std::size_t{1}, ipc::kMaxFrameSize / 2}) {
    SCOPED_TRACE(size);
    Ref<IClientChannel> channel;
    ASSERT_EQ(suite::OpenChannel(kDeaf, channel), S_OK);
    // Held open until the end of the round: closing it would break the connection, and the call
    // would fail for that reason instead of for want of an answer.
    const os::Descriptor taken(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_EQ(given_up(std::async(std::launch::async, [&] { return call(*channel, size); })),
              kNoAnswer);
  }

  // The stopped host's case: the connections wait in its queue, which takes them unread.
  Ref<IClientChannel> queued;
  ASSERT_EQ(suite::OpenChannel(kDeaf, queued), S_OK);
  EXPECT_EQ(given_up(std::async(std::launch::async, [&] { return call(*queued, 1); })), kNoAnswer);
  // The clock is not moved for this call. The first one used up the patience and the channel
  // counts as lost, so this one has to fail without waiting.
  EXPECT_EQ(call(*queued, 1), E_BROKEN_PIPE);
  Ref<IClientChannel> subscribing;
  ASSERT_EQ(suite::OpenChannel(kDeaf, subscribing), S_OK);
  const auto ignore = [](const Peer&, const PropertyBag&, OptionalBag&) { return S_OK; };
  EXPECT_EQ(given_up(std::async(
                std::launch::async,
                [&] { return subscribing->RegisterHandler(kPush, MakeHandler(ignore)); })),
            kNoAnswer);

  // A queue that is full accepts nobody: it holds those above.
  ASSERT_EQ(listen(listener.get(), 0), 0);
  Ref<IClientChannel> refused;
  EXPECT_EQ(
      given_up(std::async(std::launch::async, [&] { return suite::OpenChannel(kDeaf, refused); })),
      kNoAnswer);
}

// "Answering" is reading: a handler that has the request may work for as long as it takes.
TEST_F(LocalIpcTest, AHostThatHasReadTheRequestIsWaitedForHoweverLongItWorks) {
  std::promise<void> entered;
  std::promise<void> release;
  // A promise yields its future only once, so it is taken while the handler is made. The shared
  // form keeps the lambda copyable.
  const auto wait = [&, released = release.get_future().share()](const Peer&, const PropertyBag&,
                                                                 OptionalBag&) {
    entered.set_value();
    released.wait();
    return E_ABORT;
  };
  Ref<IServerChannel> server;
  ASSERT_EQ(suite::Serve(kName, {{kBlock, wait}}, server), S_OK);
  Ref<IClientChannel> client;
  ASSERT_EQ(suite::OpenChannel(kName, client), S_OK);
  auto called = std::async(std::launch::async, [&] {
    OptionalBag reply;
    return client->Call(kBlock, PropertyBag{{1, Bytes(ipc::kMaxFrameSize / 2)}}, reply);
  });
  entered.get_future().wait();
  // The steps let waits that are renewed in between run out as well. The call has to outlast all
  // of them, since its request was read before the handler was entered.
  for (int minute = 0; minute < 10; ++minute) clock_.Advance(1min);
  EXPECT_EQ(called.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  // E_ABORT comes from the handler itself, so it cannot be mistaken for a call that was given up
  // or cut off.
  EXPECT_EQ(called.get(), E_ABORT);
}

}  // namespace
}  // namespace zv::test
