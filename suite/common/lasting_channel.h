// A client of a stand-in's service that outlives the service: once the server is lost, the channel
// is opened again, with growing pauses, for as long as this object lives, its push handlers are
// registered anew and `on_back` says that pushes may have been missed, so that whoever listens
// reads afresh. Any thread may call.
//
// Whoever finds the server lost first, the channel's own watch or a call that fails, starts the
// search. A call never goes to a later server unasked: the call that finds the server lost fails.
// While there are no handlers, the next call opens the channel again itself; with handlers, a
// thread of this object does, so that nobody's call waits through the pauses and the sinks hear
// from one thread. A handler registered while the server is lost is kept, and served once it is
// back.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/kq/lock_order.h"
#include "platform/os/clock.h"
#include "platform/os/thread.h"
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
  using Handlers = std::vector<std::pair<Guid, Ref<IMessageHandler>>>;

  // One channel that was opened, and whether it has been found lost: its loss may be heard before
  // it takes its place, and then it never does.
  struct Line {
    bool lost = false;  // Under the mutex.
  };

  LastingChannel(TextView name, std::optional<Guid> topic, OnBack on_back);

  // A channel with every handler, or its failure; `registered` says how many it has.
  HRESULT OpenOne(const std::shared_ptr<Line>& line, Ref<IClientChannel>& out,
                  std::size_t& registered);
  HRESULT WatchLoss(IClientChannel& channel, const std::shared_ptr<Line>& line);
  HRESULT Current(Ref<IClientChannel>& out, std::shared_ptr<Line>& line);

  // Whoever finds that line lost.
  void Lost(const std::shared_ptr<Line>& line);

  // Both under the mutex; false when the channel is not there.
  bool TakePlace(const Ref<IClientChannel>& channel, const std::shared_ptr<Line>& line);
  void StartSearch();

  // What one look for the server came to: the end of the search, a pause before the next, or a
  // new loss of the channel just found, which is looked for again at once.
  enum class Step { kDone, kPause, kAgain };

  // The searching thread's.
  Step SearchOnce();

  const Text name_;
  const std::optional<Guid> topic_;
  const OnBack on_back_;
  os::Event closed_;

  RankedMutex<LockRank::kLastingChannel> mutex_{"a lasting channel's handlers"};
  Handlers handlers_;
  Ref<IClientChannel> channel_;  // Null while the server is lost.
  std::shared_ptr<Line> line_;   // channel_'s.
  bool searching_ = false;       // The thread looks for the server, or tells the sinks.
  std::vector<Ref<IClientChannel>>
      dropped_;  // Lost, for the thread to let go of with no lock held.

  os::Thread search_;
};

}  // namespace zv::suite
