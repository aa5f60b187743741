// The other process of the channel tests. It prints "ready", and ends with its standard input.
//
//   serve NAME        answers the requests of tests/peers/ipc_peer.h
//   listen NAME       prints the number in each push, after its subject's number and a colon for a
//                     push of state
//   request ID TYPE   sends the element service a raw request, claiming full rights, prints the
//                     result and whether its snapshot may set, and ends
//   flood ID TYPE N   sends the element service N requests of that type without a value, prints
//                     the result of the last, and ends
//   texts IDS N SIZE  sets each element of IDS (ID,ID,...) to N texts in turn, "1:" to "N:" and
//                     then SIZE times "x", prints the result of the last, and ends
//   fail SECONDS      sends the element service, for that long, each request without a value that
//                     the data he is shown grants and that fails, one after the other; prints how
//                     many such requests there are and how many it sent, and ends
//
// What a hostile user tries, each of which prints "ready" once it is done:
//
//   post COUNT SIZE          posts COUNT intrusion-prevention events, each with SIZE bytes of data
//   hold COUNT SIZE          opens COUNT connections to the element service, and sends on each all
//                            but the last byte of a request of SIZE bytes
//   subscribe COUNT NAME [all]
//                            subscribes COUNT times to kFloodEvent on the channel NAME, or with
//                            "all" to all that it pushes, and never reads
//   idle COUNT               opens COUNT connections to the element service, and sends nothing
//   halves COUNT             opens COUNT connections to the element service one after another, and
//                            closes each after half a request
//   rush COUNT               on COUNT threads, opens connections to the element service, and
//                            closes each after half a request, until his standard input ends
//   names COUNT ROUNDS SIZE  on COUNT threads, sets and deletes ROUNDS values each, with names of
//                            SIZE characters that are each used once, in his own records of the
//                            store, one commit each
//   churn COUNT SIZE         on COUNT threads, deletes values that are not there, with names of
//                            SIZE characters, in his own records of the store, one commit each,
//                            until his standard input ends
//   query COUNT RECORDS      queries the statistics service without a pause on COUNT connections,
//                            each time for RECORDS records of the category kBusyCategory, or for
//                            as many fewer as it takes; prints how many
//   squat PATH               listens at PATH, and accepts nobody
#include "tests/peers/ipc_peer.h"
#include "tests/peers/peer_lines.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <list>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "platform/os/guid.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"
#include "platform/os/thread.h"
#include "platform/os/user.h"
#include "sdk/suite/global_events.h"
#include "sdk/suite/intrusion_prevention.h"
#include "sdk/suite/settings.h"
#include "sdk/suite/statistics.h"
#include "sdk/zvDataPr/channel.h"
#include "sdk/zvDataPr/keys.h"
#include "suite/common/siblings.h"
#include "suite/ipc/socket.h"

namespace zv::test {
namespace {

int Serve(TextView name) {
  Ref<IServerChannel> channel;
  const auto echo = [](const Peer&, const PropertyBag& request, OptionalBag& reply) {
    reply = request;
    return request.Get<HRESULT>(0).value_or(S_OK);
  };
  const auto block = [](const Peer&, const PropertyBag&, OptionalBag&) {
    Say("blocked");
    os::Sleep(kInfinite);
    return S_OK;
  };
  const auto push = [&](const Peer&, const PropertyBag& request, OptionalBag&) {
    return channel->Broadcast(kPush, {}, request);
  };
  const auto push_state = [&](const Peer&, const PropertyBag& request, OptionalBag&) {
    return channel->Broadcast(kPushState, Concat(request.GetDword(2).value_or(0)), request);
  };
  return RunUntilInputEnds(suite::Serve(
      name, {{kEcho, echo}, {kBlock, block}, {kPush, push}, {kPushState, push_state}}, channel));
}

int Listen(TextView name) {
  const auto print = [](const Peer&, const PropertyBag& push, OptionalBag&) {
    Say(std::to_string(push.GetDword(0).value_or(0)));
    return S_OK;
  };
  const auto print_state = [](const Peer&, const PropertyBag& push, OptionalBag&) {
    Say(std::to_string(push.GetDword(2).value_or(0)) + ":" +
        std::to_string(push.GetDword(0).value_or(0)));
    return S_OK;
  };
  Ref<IClientChannel> channel;
  HRESULT result = suite::OpenChannel(name, channel);
  if (Succeeded(result)) result = channel->RegisterHandler(kPushState, MakeHandler(print_state));
  if (Succeeded(result)) result = channel->RegisterHandler(kPush, MakeHandler(print));
  return RunUntilInputEnds(result);
}

int Request(DWORD id, DWORD type) {
  Ref<IClientChannel> service;
  if (Failed(suite::OpenChannel(channel::kName, service))) return 1;
  OptionalBag reply;
  const PropertyBag write{{key::Id, id}, {key::Value, 0u}, {key::Operation, type}};
  const HRESULT written = service->Call(channel::ElementActionRequest, write, reply);
  const PropertyBag read{{channel::kUserClassKey, user_class::FullRights}, {id, id}};
  service->Call(channel::GetElementsRequest, read, reply);
  const bool may_set = reply.value().Get<PropertyBag>(id).value().Contains(key::MaySet);
  Say(Hex(written) + (may_set ? " may set" : " may not set"));
  return 0;
}

int Flood(DWORD id, DWORD type, int count) {
  Ref<IClientChannel> service;
  if (Failed(suite::OpenChannel(channel::kName, service))) return 1;
  const PropertyBag request{{key::Id, id}, {key::Operation, type}};
  HRESULT result = S_OK;
  for (int i = 0; i < count; ++i) {
    OptionalBag reply;
    result = service->Call(channel::ElementActionRequest, request, reply);
  }
  Say(Hex(result));
  return 0;
}

int Texts(const std::vector<DWORD>& ids, int count, std::size_t size) {
  Ref<IClientChannel> service;
  if (Failed(suite::OpenChannel(channel::kName, service))) return 1;
  HRESULT result = S_OK;
  for (int number = 1; number <= count && Succeeded(result); ++number) {
    for (const DWORD id : ids) {
      const PropertyBag request{{key::Id, id},
                                {key::Operation, DWORD{0}},
                                {key::Value, Concat(number, u":", Text(size, u'x'))}};
      OptionalBag reply;
      if (Succeeded(result)) result = service->Call(channel::ElementActionRequest, request, reply);
    }
  }
  Say(Hex(result));
  return 0;
}

// Every request that his data grants and that fails, found by trying each once.
std::vector<PropertyBag> FailingRequests(IClientChannel& service) {
  PropertyBag read{{channel::kUserClassKey, user_class::Standard}};
  OptionalBag directory;
  service.Call(channel::GetElementDirectoryRequest, {}, directory);
  for (DWORD id = 1; id < channel::kFirstRegisteredId; ++id) read.Set(id, id);
  for (const auto& [id, unused] : directory.value_or(PropertyBag()).entries()) read.Set(id, id);
  OptionalBag elements;
  service.Call(channel::GetElementsRequest, read, elements);
  std::vector<PropertyBag> failing;
  for (const auto& [id, data] : elements.value_or(PropertyBag()).entries()) {
    const auto* shown = data.As<PropertyBag>();
    for (DWORD operation = op::Set; shown && operation <= op::Delete; ++operation) {
      const auto permission = PermissionKeyFor(operation);
      if (!permission || shown->GetDword(*permission).value_or(0) == 0) continue;
      PropertyBag request{{key::Id, id}, {key::Operation, operation}};
      OptionalBag reply;
      if (Failed(service.Call(channel::ElementActionRequest, request, reply))) {
        failing.push_back(std::move(request));
      }
    }
  }
  return failing;
}

int Fail(int seconds) {
  Ref<IClientChannel> service;
  if (Failed(suite::OpenChannel(channel::kName, service))) return 1;
  const std::vector<PropertyBag> failing = FailingRequests(*service);
  std::size_t sent = 0;
  for (const Duration end = os::Uptime() + std::chrono::seconds(seconds);
       !failing.empty() && os::Uptime() < end; ++sent) {
    OptionalBag reply;
    service->Call(channel::ElementActionRequest, failing[sent % failing.size()], reply);
  }
  Say(std::to_string(failing.size()) + " " + std::to_string(sent));
  return 0;
}

int Post(int count, std::size_t size) {
  Ref<IGlobalEvents> events;
  Ref<IGlobalEventSender> sender;
  HRESULT result =
      ResultToHResult(suite::CreateSharedObject(kGlobalEventModule, kGlobalEventsClass, events));
  if (Succeeded(result)) result = events->GetSender(sender);
  for (int post = 0; post < count && sender; ++post) {
    result =
        sender->Post({.id = ids::kStateEvent, .data = {{ids::kOnKey, false}, {1, Bytes(size)}}});
  }
  Say(Hex(result));
  return RunUntilInputEnds(S_OK);
}

// Raw connections, as many as the system lets this process have.
std::vector<os::Descriptor> Connections(int count, TextView name) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  std::vector<os::Descriptor> sockets(count);
  for (os::Descriptor& socket : sockets) ipc::Connect(os::SharedRunPath(name), socket);
  return sockets;
}

// What the host does not take is of no matter: it may have closed the connection.
void SendAll(const os::Descriptor& socket, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
}

int Hold(int count, std::size_t size) {
  const auto sockets = Connections(count, channel::kName);
  const Bytes frame = *ipc::EncodeFrame(
      {ipc::FrameKind::kRequest, channel::GetElementsRequest, S_OK, PropertyBag{{1, Bytes(size)}}});
  for (const os::Descriptor& socket : sockets) {
    SendAll(socket, std::span(frame).first(frame.size() - 1));
  }
  return RunUntilInputEnds(S_OK);
}

int Subscribe(int count, TextView name, const OptionalBag& topic) {
  const auto sockets = Connections(count, name);
  const Bytes frame = *ipc::EncodeFrame({ipc::FrameKind::kSubscribe, kNullGuid, S_OK, topic});
  for (const os::Descriptor& socket : sockets) SendAll(socket, frame);
  return RunUntilInputEnds(S_OK);
}

int Squat(const std::string& path) {
  os::Descriptor listener;
  return RunUntilInputEnds(ipc::Listen(FromUtf8(path), listener));
}

Text OwnRecords() { return Concat(kAccountRecordsKey, u"\\", os::SidText(os::CurrentUser())); }

Bytes HalfAFrame() {
  const Bytes frame = *ipc::EncodeFrame(
      {ipc::FrameKind::kRequest, channel::GetElementsRequest, S_OK, PropertyBag{{1, Bytes(512)}}});
  return Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2));
}

bool SendHalf(const Bytes& half) {
  os::Descriptor socket;
  if (Failed(ipc::Connect(os::SharedRunPath(channel::kName), socket))) return false;
  SendAll(socket, half);
  return true;
}

int Halves(int count) {
  const Bytes half = HalfAFrame();
  for (int connection = 0; connection < count; ++connection) SendHalf(half);
  return RunUntilInputEnds(S_OK);
}

int Rush(int count) {
  const Bytes half = HalfAFrame();
  std::atomic<bool> done = false;
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (int thread = 0; thread < count; ++thread) {
    threads.emplace_back([&] {
      while (!done) SendHalf(half);
    });
  }
  const int ended = RunUntilInputEnds(S_OK);
  done = true;
  for (std::thread& thread : threads) thread.join();
  return ended;
}

// Each thread writes its own records in a connection of its own.
using RecordsWriter = std::function<void(int thread, ISettingsNotifier& store, ISettingsKey& key)>;

std::vector<std::thread> WriteOwnRecords(int count, const RecordsWriter& write) {
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (int thread = 0; thread < count; ++thread) {
    threads.emplace_back([&write, thread] {
      Ref<ISettingsNotifier> store;
      Ref<ISettingsKey> key;
      if (Succeeded(suite::CreateSharedObject(kSettingsModule, kSettingsManagerClass, store)) &&
          Succeeded(store->CreateKey(OwnRecords(), key))) {
        write(thread, *store, *key);
      }
    });
  }
  return threads;
}

int Names(int count, int rounds, std::size_t size) {
  const RecordsWriter write = [&](int thread, ISettingsNotifier& store, ISettingsKey& key) {
    for (int round = 0; round < rounds; ++round) {
      Text name = Concat(thread, u"-", round, u"-");
      name.resize(size, u'n');
      key.SetDword(name, 1);
      store.Commit(key);
      key.DeleteValue(name);
      store.Commit(key);
    }
  };
  for (std::thread& thread : WriteOwnRecords(count, write)) thread.join();
  return RunUntilInputEnds(S_OK);
}

int Churn(int count, std::size_t size) {
  std::atomic<bool> done = false;
  const RecordsWriter write = [&](int thread, ISettingsNotifier& store, ISettingsKey& key) {
    for (std::uint64_t round = 0; !done; ++round) {
      key.DeleteValue(Concat(thread, u"-", round, u"-", Text(size, u'n')));
      store.Commit(key);
    }
  };
  std::vector<std::thread> threads = WriteOwnRecords(count, write);
  const int ended = RunUntilInputEnds(S_OK);
  done = true;
  for (std::thread& thread : threads) thread.join();
  return ended;
}

int Idle(int count) {
  const auto sockets = Connections(count, channel::kName);
  return RunUntilInputEnds(S_OK);
}

HRESULT QueryRecords(IClientChannel& channel, std::size_t count) {
  const std::vector<statistics::Record> records(
      count, {.category = kBusyCategory, .time = os::UtcNow(), .period = kMonth});
  OptionalBag reply;
  return channel.Call(
      statistics::QueryRecordsRequest,
      PropertyBag{{statistics::key::Records, statistics::ToBlock<statistics::Record>(records)},
                  {statistics::key::Number, static_cast<DWORD>(count)}},
      reply);
}

// The largest query that is answered is found alone, and then each connection asks it again as
// soon as it has its answer, until the input ends.
int Query(int count, std::size_t size) {
  std::vector<Ref<IClientChannel>> channels(count);
  for (Ref<IClientChannel>& channel : channels) {
    if (Failed(suite::OpenChannel(statistics::kChannel, channel))) return 1;
  }
  while (size > 1 && Failed(QueryRecords(*channels.front(), size))) size /= 2;
  std::atomic<int> answered = 0;
  std::list<os::Thread> threads;
  for (const Ref<IClientChannel>& channel : channels) {
    const bool started = threads.emplace_back().Start("query", [&, channel](const os::Event& stop) {
      for (bool first = true; !stop.IsSet();) {
        if (Succeeded(QueryRecords(*channel, size)) && std::exchange(first, false)) ++answered;
      }
    });
    if (!started) return 1;
  }
  while (answered < count) os::Sleep(10ms);
  Say(std::to_string(size));
  return RunUntilInputEnds(S_OK);
}

}  // namespace
}  // namespace zv::test

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.at(0) == "serve") return zv::test::Serve(zv::FromUtf8(words.at(1)));
  if (words.at(0) == "listen") return zv::test::Listen(zv::FromUtf8(words.at(1)));
  if (words.at(0) == "flood") {
    return zv::test::Flood(std::stoul(words.at(1)), std::stoul(words.at(2)),
                           std::stoi(words.at(3)));
  }
  if (words.at(0) == "texts") {
    std::vector<zv::DWORD> ids;
    for (std::size_t at = 0; at < words.at(1).size();) {
      std::size_t used = 0;
      ids.push_back(std::stoul(words.at(1).substr(at), &used));
      at += used + 1;
    }
    return zv::test::Texts(ids, std::stoi(words.at(2)), std::stoul(words.at(3)));
  }
  if (words.at(0) == "fail") return zv::test::Fail(std::stoi(words.at(1)));
  if (words.at(0) == "post") return zv::test::Post(std::stoi(words.at(1)), std::stoul(words.at(2)));
  if (words.at(0) == "hold") return zv::test::Hold(std::stoi(words.at(1)), std::stoul(words.at(2)));
  if (words.at(0) == "subscribe") {
    return zv::test::Subscribe(std::stoi(words.at(1)), zv::FromUtf8(words.at(2)),
                               words.size() > 3 && words.at(3) == "all"
                                   ? zv::OptionalBag()
                                   : zv::OptionalBag(zv::PropertyBag{{0, zv::test::kFloodEvent}}));
  }
  if (words.at(0) == "rush") return zv::test::Rush(std::stoi(words.at(1)));
  if (words.at(0) == "names") {
    return zv::test::Names(std::stoi(words.at(1)), std::stoi(words.at(2)), std::stoul(words.at(3)));
  }
  if (words.at(0) == "halves") return zv::test::Halves(std::stoi(words.at(1)));
  if (words.at(0) == "churn") {
    return zv::test::Churn(std::stoi(words.at(1)), std::stoul(words.at(2)));
  }
  if (words.at(0) == "idle") return zv::test::Idle(std::stoi(words.at(1)));
  if (words.at(0) == "query") {
    return zv::test::Query(std::stoi(words.at(1)), std::stoul(words.at(2)));
  }
  if (words.at(0) == "squat") return zv::test::Squat(words.at(1));
  return zv::test::Request(std::stoul(words.at(1)), std::stoul(words.at(2)));
}
