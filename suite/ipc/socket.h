// Unix sockets by path, and the client's blocking connection that speaks in frames.
#pragma once

#include <memory>

#include "platform/os/descriptor.h"
#include "sdk/suite/ipc.h"
#include "suite/ipc/frame.h"

namespace zv::ipc {

// A host that accepts nothing, or reads nothing, fails its client after this long, so that no
// client hangs on it. The answer to a request that the host has read has no limit of its own: a
// handler may take minutes.
inline constexpr Duration kPatience = 5s;

// Who may connect to a socket that listens: everyone, or only the user who listens and root, since
// connecting takes the right to write the socket's file.
enum class Callers { kEveryone, kOwnerAndRoot };

// The path may be of any length. No socket is inherited by a started program, which would keep a
// dead peer's connection open.
HRESULT Listen(TextView path, os::Descriptor& out, Callers callers = Callers::kEveryone);

// Where a service that anyone may reach also listens for users with full rights alone, so that
// they never wait in the queue of new clients that a standard user keeps full. No name of a
// channel's socket ends so.
Text FullRightsPath(TextView path);

// kNoSuchChannel when nobody listens there; kNoAnswer when nobody accepts.
HRESULT Connect(TextView path, os::Descriptor& out);

Peer PeerOf(int socket);

// Whether a socket that never blocks has only nothing to give or take just now.
bool WouldBlock();

// What a send that never blocks took; nothing when the connection is lost.
std::optional<std::size_t> SendSome(int socket, std::span<const std::uint8_t> bytes);

// One thread sends and receives; any thread may call Shutdown.
class Connection {
 public:
  explicit Connection(os::Descriptor socket);
  ~Connection();

  const Peer& peer() const { return peer_; }

  // E_BROKEN_PIPE when the connection has ended; kNoAnswer when the peer has read nothing of the
  // frame for kPatience.
  HRESULT Send(const Bytes& frame);

  // False when the connection has ended or the peer broke the format.
  bool Receive(Frame& out);

  // The answer to what was sent. kNoAnswer when the peer takes nothing of it for kPatience: it
  // neither accepts the connection nor reads. Once the peer has read it all, or says something
  // first, such as a refusal, the answer is waited for however long it takes.
  HRESULT ReceiveAnswer(Frame& out);

  // Whether bytes, or the end, wait to be received, without waiting for them.
  bool Arrived() const;

  // Makes Send and Receive fail, now and from now on.
  void Shutdown();

 private:
  struct Socket;

  // Gives up on a peer that has taken nothing for kPatience.
  HRESULT Silent();

  const Peer peer_;
  const std::unique_ptr<Socket> socket_;
  FrameReader reader_;
};

}  // namespace zv::ipc
