// The other process of the channel tests. It prints "ready", and ends with its standard input.
//
//   serve NAME        answers the requests of tests/peers/ipc_peer.h
//   listen NAME       prints the number in each push
//   request ID TYPE   sends the element service a raw request, claiming full rights, prints the
//                     result and whether its snapshot may set, and ends
//   flood ID TYPE N   sends the element service N requests of that type without a value, prints
//                     the result of the last, and ends
#include "tests/peers/ipc_peer.h"

#include <cstdio>

#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "sdk/zvDataPr/channel.h"
#include "sdk/zvDataPr/keys.h"
#include "suite/common/siblings.h"

namespace zv::test {
namespace {

void Say(const std::string& line) {
  std::puts(line.c_str());
  std::fflush(stdout);
}

int RunUntilInputEnds(HRESULT started) {
  constexpr std::size_t kMaxLine = 64;
  Say(Succeeded(started) ? "ready" : Hex(started));
  Text line;
  while (Succeeded(started) && os::ReadLine(os::Echo::kOn, kMaxLine, line) == os::LineRead::kRead) {
  }
  return Failed(started);
}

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
    return channel->Broadcast(kPush, request);
  };
  return RunUntilInputEnds(
      suite::Serve(name, {{kEcho, echo}, {kBlock, block}, {kPush, push}}, channel));
}

int Listen(TextView name) {
  const auto print = [](const Peer&, const PropertyBag& push, OptionalBag&) {
    Say(std::to_string(push.GetDword(0).value_or(0)));
    return S_OK;
  };
  Ref<IClientChannel> channel;
  const HRESULT opened = suite::OpenChannel(name, channel);
  return RunUntilInputEnds(Failed(opened) ? opened
                                          : channel->RegisterHandler(kPush, MakeHandler(print)));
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
  return zv::test::Request(std::stoul(words.at(1)), std::stoul(words.at(2)));
}
