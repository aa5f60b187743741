#include "suite/ipc/subscribers.h"

#include <malloc.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>

#include "platform/kq/error_report.h"
#include "platform/os/thread.h"
#include "platform/os/trace.h"
#include "suite/ipc/channels.h"
#include "suite/ipc/socket.h"

namespace zv::ipc {
namespace {

constexpr std::uint32_t kReadable = EPOLLIN;
constexpr std::uint32_t kWritable = EPOLLOUT;

bool Matches(const Audience& audience, const std::optional<Guid>& topic, os::UserId user) {
  return audience.topic == topic && (!audience.user || audience.user == user);
}

os::PerThreadSlot& DeferringSlot() {
  static auto* slot = new os::PerThreadSlot;  // Threads may still push while the process ends.
  return *slot;
}

}  // namespace

// A push as the queues hold it: one for all the clients that wait for it.
struct Subscribers::Waiting {
  Waiting(Push push, bool catch_up) : push(std::move(push)), catch_up(catch_up) {}

  // What a reader holds by waiting for it, and what the channel holds for all who wait.
  std::size_t Size() const { return push.frame->size() + push.subject.size() * sizeof(char16_t); }

  const Push push;
  const bool catch_up;
  std::size_t holders = 0;  // Under the subscribers' lock.
};

namespace {

// The allocator's share beyond the bytes: for each reader, the nodes of its queue and of its list
// of subjects; for the channel, the push itself with its frame's vector and their headers.
constexpr std::size_t kEntryCost = 128;
constexpr std::size_t kWaitingCost = 160;

// What all the readers of a channel together may hold, and how far below it those that hold most
// go once it is passed, so that they do not give way at each push.
constexpr std::size_t kMaxChannelBacklog = std::size_t{32} << 20;
constexpr std::size_t kRelievedBacklog = kMaxChannelBacklog / 4 * 3;

// A reader that goes with that much gives the memory back to the system.
constexpr std::size_t kTrimAfter = std::size_t{1} << 20;

}  // namespace

struct Subscribers::Client final : ServerWatch {
  Client(std::shared_ptr<ServerView> server, os::Descriptor socket, const Peer& peer,
         Held connection)
      : ServerWatch(std::move(server)),
        socket(std::move(socket)),
        peer(peer),
        connection(std::move(connection)),
        held(peer, Resource::kBytes) {}

  void Serve(std::uint32_t events) override {
    server().subscribers()->OnReady(std::static_pointer_cast<Client>(shared_from_this()), events);
  }

  using Queue = std::list<WaitingPtr>;
  // Views the subject of the push that it lists.
  using Key = std::pair<Guid, TextView>;

  static Key KeyOf(const Waiting& push) { return {push.push.message, push.push.subject}; }

  // The newest push about each subject that waits, so that the next one takes its place. The front
  // one, once part of it has gone, is no longer listed: it must go whole.
  void Unlist(Queue::iterator push) {
    const auto found = latest.find(KeyOf(**push));
    if (found != latest.end() && found->second == push) latest.erase(found);
  }

  bool Replaceable(Queue::iterator push) const { return push != queue.begin() || front_sent == 0; }

  os::Descriptor socket;
  const Peer peer;
  Held connection;
  std::optional<Guid> topic;

  Queue queue;
  std::map<Key, Queue::iterator> latest;
  std::size_t front_sent = 0;  // Of the front push.
  std::size_t queued = 0;      // Bytes, of whole pushes and their entries.
  Held held;
  bool dropped = false;
};

void Subscribers::Open(std::shared_ptr<Poller> poller) {
  const std::lock_guard lock(mutex_);
  poller_ = std::move(poller);
}

void Subscribers::Add(std::shared_ptr<ServerView> server, os::Descriptor socket, const Peer& peer,
                      Held connection, std::optional<Guid> topic, const Bytes& greeting) {
  {
    const std::lock_guard lock(mutex_);
    if (closed_ || !poller_) return;
    const auto client =
        std::make_shared<Client>(std::move(server), std::move(socket), peer, std::move(connection));
    client->topic = topic;
    clients_.push_back(client);
    const bool greeted = Guarded(false, [&] {
      if (!poller_->Add(client, client->socket.get(), kReadable)) return false;
      const auto first =
          std::make_shared<Waiting>(Push{{}, {}, std::make_shared<const Bytes>(greeting)}, false);
      return Queue(*client, first) && Write(*client);
    });
    if (!greeted) Drop(client);
    Sweep();
  }
  TrimIfDue();
}

bool Subscribers::Publish(const Audience& audience, const Push& push, Sending sending) {
  bool on_its_way = true;
  {
    const std::lock_guard lock(mutex_);
    WaitingPtr waiting;
    bool queued = false;
    for (auto next = clients_.begin(); next != clients_.end();) {
      const ClientPtr& client = *next++;
      if (client->dropped || !Matches(audience, client->topic, client->peer.user)) continue;
      if (Guarded(false, [&] {
            if (!waiting) waiting = std::make_shared<Waiting>(push, false);
            return Queue(*client, waiting);
          })) {
        queued = true;
      } else {
        Drop(client);
      }
    }
    if (held_ > kMaxChannelBacklog) Guarded([&] { Relieve(); });
    if (queued && !DeferredPushes::Defer(shared_from_this())) {
      if (sending == Sending::kByFlush) {
        on_its_way = false;
      } else {
        for (auto next = clients_.begin(); next != clients_.end();) {
          const ClientPtr& client = *next++;
          if (!client->queue.empty() && !Guarded(false, [&] { return Write(*client); })) {
            Drop(client);
          }
        }
      }
    }
    Sweep();
  }
  TrimIfDue();
  return on_its_way;
}

void Subscribers::SetCatchUp(const Guid& message, std::shared_ptr<const Bytes> frame) {
  const std::lock_guard lock(mutex_);
  catch_up_[message] = std::make_shared<Waiting>(Push{message, {}, std::move(frame)}, true);
}

void Subscribers::Flush() {
  {
    const std::lock_guard lock(mutex_);
    for (auto next = clients_.begin(); next != clients_.end();) {
      const ClientPtr& client = *next++;
      if (!client->queue.empty() && !Guarded(false, [&] { return Write(*client); })) Drop(client);
    }
    Sweep();
  }
  TrimIfDue();
}

void Subscribers::Close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    while (!clients_.empty()) Drop(clients_.front());
  }
  TrimIfDue();
}

// A subscriber has nothing more to say, so anything to read is its end. The socket itself is
// asked, since an event may come for a readiness that a push has meanwhile used up.
void Subscribers::OnReady(const ClientPtr& client, std::uint32_t events) {
  {
    const std::lock_guard lock(mutex_);
    if (client->dropped) return;
    const bool alive = Guarded(false, [&] {
      if (!Write(*client)) return false;
      if ((events & ~kWritable) != 0) {
        std::uint8_t byte = 0;
        if (recv(client->socket.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 || !WouldBlock()) {
          return false;
        }
      }
      return Arm(*client);
    });
    if (!alive) Drop(client);
    Sweep();
  }
  TrimIfDue();
}

// A push into an empty queue is its front, which is about to go and is never replaced, so it is
// neither listed nor counted against the budget; Write counts what stays.
bool Subscribers::Queue(Client& client, const WaitingPtr& push) {
  if (client.queue.empty()) {
    Append(client, push);
    return true;
  }
  const TextView subject = push->push.subject;
  if (!subject.empty()) {
    if (const auto found = client.latest.find(Client::KeyOf(*push)); found != client.latest.end()) {
      const auto older = found->second;
      client.latest.erase(found);
      if (client.Replaceable(older)) Erase(client, older);
    }
  }
  Append(client, push);
  if (!subject.empty()) client.latest[Client::KeyOf(*push)] = std::prev(client.queue.end());

  const bool too_many = client.queued > kMaxPushBacklog;
  if (!client.peer.full_rights) return !too_many && Budget(client);
  static_cast<void>(client.held.Resize(client.queued));
  if (!too_many) return true;
  if (subject.empty()) {
    trace::Warning("a client of user {} has stopped reading its news and is disconnected",
                   client.peer.user);
    return false;
  }
  GiveWay(client);
  return true;
}

void Subscribers::Append(Client& client, const WaitingPtr& push) {
  client.queue.push_back(push);
  client.queued += push->Size() + kEntryCost;
  held_ += kEntryCost + (push->holders++ == 0 ? push->Size() + kWaitingCost : 0);
}

void Subscribers::Erase(Client& client, Client::Queue::iterator push) {
  client.Unlist(push);
  const WaitingPtr& waiting = *push;
  client.queued -= waiting->Size() + kEntryCost;
  held_ -= kEntryCost + (--waiting->holders == 0 ? waiting->Size() + kWaitingCost : 0);
  client.queue.erase(push);
}

void Subscribers::GiveWay(Client& client) {
  std::vector<WaitingPtr> catch_ups;
  for (auto next = client.queue.begin(); next != client.queue.end();) {
    const auto push = next++;
    const auto catch_up = catch_up_.find((*push)->push.message);
    if (catch_up == catch_up_.end() || !client.Replaceable(push)) continue;
    if (std::ranges::find(catch_ups, catch_up->second) == catch_ups.end()) {
      catch_ups.push_back(catch_up->second);
    }
    Erase(client, push);
  }
  for (const WaitingPtr& catch_up : catch_ups) {
    Append(client, catch_up);
    client.latest[Client::KeyOf(*catch_up)] = std::prev(client.queue.end());
  }
  static_cast<void>(client.held.Resize(client.queued));
}

// Each gives way once, from the one that holds most; what cannot give way is bounded by its
// subjects, or by the bound of a reader's news.
void Subscribers::Relieve() {
  std::vector<Client*> readers;
  readers.reserve(clients_.size());
  for (const ClientPtr& client : clients_) readers.push_back(client.get());
  std::ranges::sort(readers, std::greater{}, &Client::queued);
  const std::size_t before = held_;
  for (Client* reader : readers) {
    if (held_ <= kRelievedBacklog) break;
    GiveWay(*reader);
  }
  if (before - held_ >= kTrimAfter) trim_due_ = true;
}

void Subscribers::TrimIfDue() {
  if (trim_due_.load(std::memory_order_relaxed) && trim_due_.exchange(false)) malloc_trim(0);
}

bool Subscribers::Write(Client& client) {
  while (!client.queue.empty()) {
    const Waiting& front = *client.queue.front();
    const auto rest = std::span(*front.push.frame).subspan(client.front_sent);
    const std::optional<std::size_t> sent = SendSome(client.socket.get(), rest);
    if (!sent) return false;
    if (client.front_sent == 0 && *sent > 0) client.Unlist(client.queue.begin());
    client.front_sent += *sent;
    if (*sent < rest.size()) {
      if (client.peer.full_rights) {
        static_cast<void>(client.held.Resize(client.queued));
      } else if (!Budget(client)) {
        return false;
      }
      return Arm(client);
    }
    client.front_sent = 0;
    Erase(client, client.queue.begin());
  }
  if (client.held.amount() > 0) client.held.Release();
  return true;
}

bool Subscribers::Arm(Client& client) {
  return poller_->Arm(client, kReadable | (client.queue.empty() ? 0 : kWritable));
}

// Of the readers of his on this channel, those that hold most go first: one that holds little
// never goes while one that holds much stays, whichever of them the push that passes the budget
// is for.
bool Subscribers::Budget(Client& client) {
  while (!client.held.Resize(client.queued)) {
    Client* most = &client;
    for (const ClientPtr& other : clients_) {
      if (!other->dropped && other->peer.user == client.peer.user && other->queued > most->queued) {
        most = other.get();
      }
    }
    trace::Warning("a client of user {} leaves more pushes unread than his budget allows",
                   client.peer.user);
    if (most == &client) return false;
    LetGo(*most);
  }
  return true;
}

void Subscribers::LetGo(Client& client) {
  if (client.dropped) return;
  if (poller_) poller_->Remove(client);
  if (client.queued >= kTrimAfter) trim_due_ = true;
  client.dropped = true;
  client.socket = os::Descriptor();
  while (!client.queue.empty()) Erase(client, client.queue.begin());
  client.latest.clear();
  client.held.Release();
  client.connection.Release();
  sweep_due_ = true;
}

void Subscribers::Drop(const ClientPtr& client) {
  LetGo(*client);
  clients_.remove(client);
}

void Subscribers::Sweep() {
  if (std::exchange(sweep_due_, false)) {
    std::erase_if(clients_, [](const ClientPtr& client) { return client->dropped; });
  }
}

DeferredPushes::DeferredPushes() : outer_(static_cast<DeferredPushes*>(DeferringSlot().Get())) {
  DeferringSlot().Set(this);
}

DeferredPushes::~DeferredPushes() {
  Flush();
  DeferringSlot().Set(outer_);
}

bool DeferredPushes::Defer(const std::shared_ptr<Subscribers>& subscribers) {
  auto* deferred = static_cast<DeferredPushes*>(DeferringSlot().Get());
  if (!deferred) return false;
  if (std::ranges::find(deferred->pending_, subscribers) != deferred->pending_.end()) return true;
  return Guarded(false, [&] {
    deferred->pending_.push_back(subscribers);
    return true;
  });
}

void DeferredPushes::Flush() {
  for (const auto& subscribers : std::exchange(pending_, {})) subscribers->Flush();
}

}  // namespace zv::ipc
