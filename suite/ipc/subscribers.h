// The clients of a server that receive pushes. Their sockets never block: what a socket does not
// take waits in the client's queue, and the poller sends it once the client reads again. Any thread
// may call.
//
// The queue keeps state, not history. A push about a subject replaces the one about that subject
// that still waits, and goes to the back, so what arrives keeps the order in which it was sent, and
// a reader that has been stopped for minutes gets, once it reads again, the newest push about each
// subject and nothing older. What waits for a client is therefore bounded by the subjects it hears
// of. It counts against his user's budget as it is: the frames, their subjects and the entries that
// list them. A standard user over it is disconnected, and he alone: of his readers of the channel,
// those that hold most go first, whichever of them the push is for. A reader with full rights is
// never disconnected for being slow: where the subjects of a message are too many, their pushes
// give way to the message's catch-up push. So do the pushes of the readers that hold most, once all
// the readers of the channel together hold more than its bound; a push that many of them wait for
// is kept, and counted for the channel, once. When a reader that held much goes, the memory goes
// back to the system.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kq/lock_order.h"
#include "platform/os/descriptor.h"
#include "suite/ipc/budget.h"
#include "suite/ipc/server_view.h"

namespace zv::ipc {

// A frame to push, encoded once for every client that takes it.
struct Push {
  Guid message;
  Text subject;  // Empty: news of its own, never replaced.
  std::shared_ptr<const Bytes> frame;
};

class Subscribers : public std::enable_shared_from_this<Subscribers> {
 public:
  void Open(std::shared_ptr<Poller> poller);

  // `greeting` reaches the client ahead of every push, and no push after it is missed.
  void Add(std::shared_ptr<ServerView> server, os::Descriptor socket, const Peer& peer,
           Held connection, std::optional<Guid> topic, const Bytes& greeting);

  // Sent at once, or after the answer of the request that the calling thread answers. kByFlush
  // waits for Flush instead, unless the thread answers a request. False when it waits for Flush.
  enum class Sending { kSoon, kByFlush };
  bool Publish(const Audience& audience, const Push& push, Sending sending);
  void SetCatchUp(const Guid& message, std::shared_ptr<const Bytes> frame);

  // Writes what waits, as far as the sockets take it.
  void Flush();

  void Close();

  struct Client;
  void OnReady(const std::shared_ptr<Client>& client, std::uint32_t events);

  struct Waiting;

 private:
  using ClientPtr = std::shared_ptr<Client>;
  using WaitingPtr = std::shared_ptr<Waiting>;

  // With `mutex_` held; false means that the client is lost.
  bool Queue(Client& client, const WaitingPtr& push);
  bool Write(Client& client);
  bool Arm(Client& client);
  // With `mutex_` held: takes what the client's queue holds from a standard user's budget, letting
  // go of his readers that hold more first. False when the client itself must go.
  bool Budget(Client& client);
  // Closes the client and gives back what it held; it stays listed, so that a loop over the
  // clients goes on, until Sweep.
  void LetGo(Client& client);
  void Drop(const ClientPtr& client);
  void Sweep();

  // With `mutex_` held: what the queues take and give back, counted for the client and the channel.
  void Append(Client& client, const WaitingPtr& push);
  void Erase(Client& client, std::list<WaitingPtr>::iterator push);
  // Everything of a message with a catch-up push that can still be taken back gives way to that
  // one push, for each such message.
  void GiveWay(Client& client);
  // The readers that hold most give way until the channel holds well below its bound.
  void Relieve();
  // Once `mutex_` is let go.
  void TrimIfDue();

  RankedMutex<LockRank::kSubscribers> mutex_{"a channel's subscribers"};
  std::shared_ptr<Poller> poller_;
  std::list<ClientPtr> clients_;
  std::map<Guid, WaitingPtr> catch_up_;
  std::size_t held_ = 0;  // Bytes, of all the channel's queues together.
  bool closed_ = false;
  bool sweep_due_ = false;  // Some are let go but still listed.
  std::atomic<bool> trim_due_ = false;
};

// While it lives, the pushes that the thread sends leave only once it goes: a handler's thread
// sends its answer first, and then writes the pushes that the request caused itself, so that no
// other thread needs to be woken for them. One on the stack of each request.
class DeferredPushes {
 public:
  DeferredPushes();
  ~DeferredPushes();
  DeferredPushes(const DeferredPushes&) = delete;
  DeferredPushes& operator=(const DeferredPushes&) = delete;

  // False when the pushes must go at once.
  static bool Defer(const std::shared_ptr<Subscribers>& subscribers);

  void Flush();

 private:
  DeferredPushes* const outer_;
  std::vector<std::shared_ptr<Subscribers>> pending_;
};

}  // namespace zv::ipc
