#include "suite/ipc/subscribers.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>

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

struct Subscribers::Client final : ServerWatch {
  Client(std::shared_ptr<Server> server, os::Descriptor socket, const Peer& peer, Held connection)
      : ServerWatch(std::move(server)),
        socket(std::move(socket)),
        peer(peer),
        connection(std::move(connection)),
        held(peer, Resource::kBytes) {}

  void Serve(std::uint32_t events) override {
    server().subscribers()->OnReady(std::static_pointer_cast<Client>(shared_from_this()), events);
  }

  using Queue = std::list<Push>;
  using Key = std::pair<Guid, Text>;

  // The newest push about each subject that waits, so that the next one takes its place. The front
  // one, once part of it has gone, is no longer listed: it must go whole.
  void Unlist(Queue::iterator push) {
    const auto found = latest.find({push->message, push->subject});
    if (found != latest.end() && found->second == push) latest.erase(found);
  }

  void Erase(Queue::iterator push) {
    Unlist(push);
    queued -= push->frame->size();
    queue.erase(push);
  }

  bool Replaceable(Queue::iterator push) const { return push != queue.begin() || front_sent == 0; }

  os::Descriptor socket;
  const Peer peer;
  Held connection;
  std::optional<Guid> topic;

  Queue queue;
  std::map<Key, Queue::iterator> latest;
  std::size_t front_sent = 0;  // Of the front push.
  std::size_t queued = 0;      // Bytes, whole frames.
  Held held;
  bool dropped = false;
};

void Subscribers::Open(std::shared_ptr<Poller> poller) {
  const std::lock_guard lock(mutex_);
  poller_ = std::move(poller);
}

void Subscribers::Add(std::shared_ptr<Server> server, os::Descriptor socket, const Peer& peer,
                      Held connection, std::optional<Guid> topic, const Bytes& greeting) {
  const std::lock_guard lock(mutex_);
  if (closed_ || !poller_) return;
  const auto client =
      std::make_shared<Client>(std::move(server), std::move(socket), peer, std::move(connection));
  client->topic = topic;
  clients_.push_back(client);
  const bool greeted = Guarded(false, [&] {
    if (!poller_->Add(client, client->socket.get(), kReadable)) return false;
    const Push first{{}, {}, std::make_shared<const Bytes>(greeting)};
    return Queue(*client, first) && Write(*client);
  });
  if (!greeted) Drop(client);
}

bool Subscribers::Publish(const Audience& audience, const Push& push, Sending sending) {
  const std::lock_guard lock(mutex_);
  bool queued = false;
  for (auto next = clients_.begin(); next != clients_.end();) {
    const ClientPtr& client = *next++;
    if (!Matches(audience, client->topic, client->peer.user)) continue;
    if (Guarded(false, [&] { return Queue(*client, push); })) {
      queued = true;
    } else {
      Drop(client);
    }
  }
  if (!queued || DeferredPushes::Defer(shared_from_this())) return true;
  if (sending == Sending::kByFlush) return false;
  for (auto next = clients_.begin(); next != clients_.end();) {
    const ClientPtr& client = *next++;
    if (!client->queue.empty() && !Guarded(false, [&] { return Write(*client); })) Drop(client);
  }
  return true;
}

void Subscribers::SetCatchUp(const Guid& message, std::shared_ptr<const Bytes> frame) {
  const std::lock_guard lock(mutex_);
  catch_up_[message] = std::move(frame);
}

void Subscribers::Flush() {
  const std::lock_guard lock(mutex_);
  for (auto next = clients_.begin(); next != clients_.end();) {
    const ClientPtr& client = *next++;
    if (!client->queue.empty() && !Guarded(false, [&] { return Write(*client); })) Drop(client);
  }
}

void Subscribers::Close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  while (!clients_.empty()) Drop(clients_.front());
}

// A subscriber has nothing more to say, so anything to read is its end. The socket itself is
// asked, since an event may come for a readiness that a push has meanwhile used up.
void Subscribers::OnReady(const ClientPtr& client, std::uint32_t events) {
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
}

// A push into an empty queue is its front, which is about to go and is never replaced, so it is
// neither listed nor counted; Write counts what stays.
bool Subscribers::Queue(Client& client, const Push& push) {
  if (client.queue.empty()) {
    client.queue.push_back(push);
    client.queued += push.frame->size();
    return true;
  }
  if (!push.subject.empty()) {
    if (const auto found = client.latest.find({push.message, push.subject});
        found != client.latest.end()) {
      const auto older = found->second;
      client.latest.erase(found);
      if (client.Replaceable(older)) client.Erase(older);
    }
  }
  client.queue.push_back(push);
  client.queued += push.frame->size();
  if (!push.subject.empty()) {
    client.latest[{push.message, push.subject}] = std::prev(client.queue.end());
  }

  const bool budgeted = client.held.Resize(client.queued);
  const bool too_many = client.queued > kMaxPushBacklog;
  if (!client.peer.full_rights) {
    if (budgeted && !too_many) return true;
    trace::Warning("a client of user {} leaves more pushes unread than his budget allows",
                   client.peer.user);
    return false;
  }
  if (!too_many) return true;
  if (push.subject.empty()) {
    trace::Warning("a client of user {} has stopped reading its news and is disconnected",
                   client.peer.user);
    return false;
  }
  const auto catch_up = catch_up_.find(push.message);
  if (catch_up == catch_up_.end()) return true;
  // Everything of the message that can still be taken back gives way to one push that says all.
  for (auto next = client.queue.begin(); next != client.queue.end();) {
    const auto push_of = next++;
    if (push_of->message == push.message && client.Replaceable(push_of)) client.Erase(push_of);
  }
  client.queue.push_back({push.message, {}, catch_up->second});
  client.queued += catch_up->second->size();
  client.latest[{push.message, Text()}] = std::prev(client.queue.end());
  static_cast<void>(client.held.Resize(client.queued));
  return true;
}

bool Subscribers::Write(Client& client) {
  while (!client.queue.empty()) {
    Push& front = client.queue.front();
    const auto rest = std::span(*front.frame).subspan(client.front_sent);
    const std::optional<std::size_t> sent = SendSome(client.socket.get(), rest);
    if (!sent) return false;
    if (client.front_sent == 0 && *sent > 0) client.Unlist(client.queue.begin());
    client.front_sent += *sent;
    if (*sent < rest.size()) {
      if (!client.held.Resize(client.queued) && !client.peer.full_rights) {
        trace::Warning("a client of user {} leaves more pushes unread than his budget allows",
                       client.peer.user);
        return false;
      }
      return Arm(client);
    }
    client.front_sent = 0;
    client.queued -= front.frame->size();
    client.queue.pop_front();
  }
  if (client.held.amount() > 0) client.held.Release();
  return true;
}

bool Subscribers::Arm(Client& client) {
  return poller_->Arm(client, kReadable | (client.queue.empty() ? 0 : kWritable));
}

void Subscribers::Drop(const ClientPtr& client) {
  if (poller_) poller_->Remove(*client);
  client->dropped = true;
  client->socket = os::Descriptor();
  client->latest.clear();
  client->queue.clear();
  client->queued = 0;
  client->held.Release();
  client->connection.Release();
  clients_.remove(client);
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
