// kqIPC.dll: named channels between processes. A channel carries requests from its clients to its
// server, and pushes from the server to every client. Any thread may call.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"
#include "platform/os/hresult.h"
#include "platform/os/user.h"

namespace zv {

inline constexpr TextView kIpcModule = u"kqIPC.dll";

// No rightful server has the channel open: nobody serves it, its socket is stale, or the one who
// serves it may not.
inline constexpr HRESULT kNoSuchChannel = MakeResult(0x80040300);

// The peer's user holds all that his budget allows (connections, requests in flight, bytes
// waiting); the request was refused unread.
inline constexpr HRESULT kOverBudget = E_NOT_ENOUGH_QUOTA;

// The server took nothing of a request for seconds, neither its connection nor its bytes: it is
// stopped, or too busy to listen.
inline constexpr HRESULT kNoAnswer = E_TIMEOUT;

// A standard user holds as many connections to the server as he may at once; the one more that he
// opened was refused before anything on it was read. His budget counts what he holds, never how
// fast he opens connections.
inline constexpr std::size_t kMostConnectionsOfStandardUser = 64;
inline constexpr HRESULT kTooManyConnections = E_REQ_NOT_ACCEPTED;

// A client's handler for this message is called once, on the delivery thread, when the server is
// lost; not when the channel is closed.
inline constexpr Guid kChannelLost = "{7C1E5B20-4A8F-4D36-9E0B-2F6D81C3A954}"_guid;

// The process at the other end, as the system vouches for it.
struct Peer {
  os::UserId user;
  bool full_rights;
};

class IMessageHandler : public IObject {
 public:
  static constexpr Guid kIid = "{A0AA42A0-DC12-40F2-B3C3-A15013C20569}"_guid;

  // On a server, requests are handled on the module's threads, several at once, and may block for
  // as long as they like. On a client, pushes are handled in order on one delivery thread, which
  // may make requests itself; `reply` and the result then go nowhere.
  virtual HRESULT OnMessage(const Guid& message, const Peer& peer, const OptionalBag& request,
                            OptionalBag& reply) = 0;
};

// Whom a push is for. A client that chose a topic gets only the pushes for it, and one that chose
// none only those for everyone.
struct Audience {
  std::optional<Guid> topic;
  std::optional<os::UserId> user;  // Only his clients.
};

// Releasing a channel closes it. A handler that holds its own channel must close it.
//
// A push is about a subject: an element, a key of the store. A reader that falls behind is never
// dropped for it: of the pushes of one message about one subject that wait for him, he gets only
// the newest, in the place where it was sent. A push about no subject, such as an event, is news of
// its own, and a reader that leaves too many of those unread is disconnected. A standard user's
// reader is disconnected, too, when what waits for him passes his budget.
class IServerChannel : public IObject {
 public:
  static constexpr Guid kIid = "{B375D255-60CA-48BF-AE16-F678776D109E}"_guid;

  // A request without a handler is answered with E_FAIL.
  virtual HRESULT RegisterHandler(const Guid& message, Ref<IMessageHandler> handler) = 0;
  virtual HRESULT Start() = 0;

  // Pushes to every client that has a handler, and never waits for one. A push sent from inside a
  // handler leaves once the handler's answer has.
  virtual HRESULT Broadcast(const Guid& message, TextView subject, const OptionalBag& data) = 0;
  virtual HRESULT Publish(const Guid& message, const Audience& audience, TextView subject,
                          const OptionalBag& data) = 0;

  // Queues a push for every client, its place among the pushes taken now. S_OK when no Flush is
  // needed: the calling thread answers a request and sends it after that answer, or no client
  // takes it. S_FALSE when it waits for the next Flush, from whichever thread.
  virtual HRESULT Queue(const Guid& message, TextView subject, const OptionalBag& data) = 0;
  virtual HRESULT Flush() = 0;

  // For pushes of `message` about more subjects than fit in what a reader with full rights may have
  // waiting: they are replaced by `push`, which tells him to read everything afresh.
  virtual HRESULT SetCatchUp(const Guid& message, const PropertyBag& push) = 0;

  // Admits nobody from then on and ends every connection. Waits for running handlers, except the
  // caller's own, and releases them.
  virtual HRESULT Close() = 0;
};

class IClientChannel : public IObject {
 public:
  // When it returns, every later push of the message reaches the handler. The first handler's
  // subscription fails as a call does.
  virtual HRESULT RegisterHandler(const Guid& message, Ref<IMessageHandler> handler) = 0;

  // Before the first handler: from then on only the pushes for that topic arrive. A channel that
  // cannot choose gets every push.
  virtual HRESULT ChooseTopic(const Guid& /*topic*/) { return E_NOTIMPL; }

  // The handler's result and reply; kNoAnswer when the server does not take the request, after
  // which the server counts as lost. Once the server is lost, every call gives E_BROKEN_PIPE: a
  // channel never reconnects.
  virtual HRESULT Call(const Guid& message, const OptionalBag& request, OptionalBag& reply) = 0;

  // Fails the calls in flight. Waits for a running handler, unless that is the caller.
  virtual HRESULT Close() = 0;
};

class IIpc : public IObject {
 public:
  static constexpr Guid kIid = "{DD607EDE-E669-44B3-9A23-D0EAB41A2F57}"_guid;

  // A channel made with full rights serves every user; a standard user's serves only himself.
  // E_ALREADY_EXISTS when the name is taken.
  virtual HRESULT CreateServer(TextView name, Ref<IServerChannel>& out) = 0;

  // kNoSuchChannel, at once, while nobody serves the name; kNoAnswer when the server accepts
  // nobody.
  virtual HRESULT OpenChannel(TextView name, Ref<IClientChannel>& out) = 0;
};

inline constexpr Guid kIpcClass = IIpc::kIid;

}  // namespace zv
