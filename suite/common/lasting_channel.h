// A client of a stand-in's service that outlives the service: once the server is lost, the channel
// is opened again, with growing pauses, for as long as this object lives, its push handlers are
// registered anew and `on_back` says that pushes may have been missed, so that whoever listens
// reads afresh. Any thread may call.
//
// A call never goes to a later server unasked: the call that finds the server lost fails, and the
// next one opens the channel again.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kq/lock_order.h"
#include "platform/os/clock.h"
#include "sdk/suite/message_handler.h"

namespace zv::suite {

class LastingChannel : public std::enable_shared_from_this<LastingChannel> {
 public:
  // The first pause after a loss, which doubles up to the last.
  static constexpr Duration kFirstPause = 100ms;
  static constexpr Duration kLastPause = 5s;

  // On the thread that found the server again, before the new channel's first push.
  using OnBack = std::function<void()>;

  // Fails, as the channel does, while nobody serves `name`.
  static HRESULT Open(TextView name, std::optional<Guid> topic, OnBack on_back,
                      std::shared_ptr<LastingChannel>& out);

  ~LastingChannel();

  // From then on the pushes of `message` reach `handler`, on this channel and on every later one.
  HRESULT RegisterHandler(const Guid& message, MessageHandler::Function handler);

  HRESULT Call(const Guid& message, const OptionalBag& request, OptionalBag& reply);

  void Close();

 private:
  LastingChannel(TextView name, std::optional<Guid> topic, OnBack on_back);

  // A channel with every handler, or its failure.
  HRESULT OpenOne(Ref<IClientChannel>& out);
  HRESULT WatchLoss(IClientChannel& channel);
  HRESULT Current(Ref<IClientChannel>& out);
  void Lost(const IClientChannel* lost);

  const Text name_;
  const std::optional<Guid> topic_;
  const OnBack on_back_;
  os::Event closed_;

  RankedMutex<LockRank::kLastingChannel> mutex_{"a lasting channel's handlers"};
  std::vector<std::pair<Guid, Ref<IMessageHandler>>> handlers_;
  Ref<IClientChannel> channel_;  // Null while the server is lost.
};

}  // namespace zv::suite
