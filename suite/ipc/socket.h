// Unix sockets by path, and a blocking connection that speaks in frames.
#pragma once

#include <memory>

#include "platform/os/descriptor.h"
#include "sdk/suite/ipc.h"
#include "suite/ipc/frame.h"

namespace zv::ipc {

// The path may be of any length. No socket is inherited by a started program, which would keep a
// dead peer's connection open.
HRESULT Listen(TextView path, os::Descriptor& out);
HRESULT Connect(TextView path, os::Descriptor& out);

// S_FALSE when nobody is waiting.
HRESULT Accept(int listener, os::Descriptor& out);

// One thread sends and receives; any thread may call Shutdown.
class Connection {
 public:
  explicit Connection(os::Descriptor socket);
  ~Connection();

  const Peer& peer() const { return peer_; }

  bool Send(const Bytes& frame);

  // False when the connection has ended or the peer broke the format.
  bool Receive(Frame& out);

  // Makes Send and Receive fail, now and from now on.
  void Shutdown();

  // A second descriptor for the same socket.
  os::Descriptor Duplicate();

 private:
  struct Socket;

  const Peer peer_;
  const std::unique_ptr<Socket> socket_;
  FrameReader reader_;
};

}  // namespace zv::ipc
