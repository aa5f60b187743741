#include "suite/ipc/socket.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>

#include "platform/kq/result.h"
#include "platform/os/files.h"
#include "platform/os/trace.h"

namespace zv::ipc {
namespace {

using Protocol = asio::local::stream_protocol;

HRESULT LastError() { return os::ResultFromSystemError(errno); }

// A socket address holds 108 bytes, so the path's folder is named through an open descriptor.
class Address {
 public:
  HRESULT Resolve(TextView path) {
    const std::string native = os::NativePath(path);
    const std::size_t slash = native.rfind('/');
    folder_ = os::Descriptor(open(native.substr(0, slash).c_str(), O_PATH | O_CLOEXEC));
    if (!folder_) return LastError();
    const std::string name = fmt::format("/proc/self/fd/{}{}", folder_.get(), native.substr(slash));
    if (name.size() >= sizeof address_.sun_path) return E_INVALIDARG;
    name.copy(address_.sun_path, name.size());
    return S_OK;
  }

  const char* path() const { return address_.sun_path; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  static socklen_t size() { return sizeof address_; }

 private:
  os::Descriptor folder_;
  sockaddr_un address_{AF_UNIX, {}};
};

Peer PeerOf(const os::Descriptor& socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return {static_cast<os::UserId>(-1), false};
  }
  return {credentials.uid, os::HasFullRights(credentials.uid)};
}

// Never run: its sockets only block, so that a message wakes the one thread that waits for it.
asio::io_context& BlockingContext() {
  static auto* context = new asio::io_context;
  return *context;
}

}  // namespace

HRESULT Listen(TextView path, os::Descriptor& out) {
  Address address;
  ZV_RETURN_IF_FAILED(address.Resolve(path));
  unlink(address.path());
  out = os::Descriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // Everyone may connect; what a peer may do is decided from its credentials.
  const bool listening = out && bind(out.get(), address.get(), Address::size()) == 0 &&
                         chmod(address.path(), 0666) == 0 && listen(out.get(), SOMAXCONN) == 0;
  return listening ? S_OK : LastError();
}

HRESULT Connect(TextView path, os::Descriptor& out) {
  Address address;
  if (const HRESULT resolved = address.Resolve(path); Failed(resolved)) {
    return resolved == E_FILE_NOT_FOUND ? kNoSuchChannel : resolved;
  }
  out = os::Descriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (out && connect(out.get(), address.get(), Address::size()) == 0) return S_OK;
  return errno == ENOENT || errno == ECONNREFUSED ? kNoSuchChannel : LastError();
}

HRESULT Accept(int listener, os::Descriptor& out) {
  out = os::Descriptor(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (out) return S_OK;
  return errno == EAGAIN ? S_FALSE : LastError();
}

struct Connection::Socket : Protocol::socket {
  Socket() : Protocol::socket(BlockingContext()) {}
};

Connection::Connection(os::Descriptor socket)
    : peer_(PeerOf(socket)), socket_(std::make_unique<Socket>()) {
  socket_->assign(Protocol(), socket.get());
  socket.Detach();
}

Connection::~Connection() = default;

bool Connection::Send(const Bytes& frame) {
  asio::error_code error;
  for (asio::const_buffer rest = asio::buffer(frame); rest.size() > 0;) {
    rest += socket_->write_some(rest, error);
    if (error && error != asio::error::interrupted) return false;
  }
  return true;
}

bool Connection::Receive(Frame& out) {
  FrameReader::Status status;
  while ((status = reader_.Next(out)) == FrameReader::Status::kNeedMore) {
    const std::span<std::uint8_t> space = reader_.Space();
    asio::error_code error;
    reader_.Filled(socket_->read_some(asio::buffer(space.data(), space.size()), error));
    if (error && error != asio::error::interrupted) return false;
  }
  if (status == FrameReader::Status::kFrame) return true;
  trace::Error("user {} sent a malformed frame", peer_.user);
  return false;
}

void Connection::Shutdown() {
  asio::error_code ignored;
  socket_->shutdown(Protocol::socket::shutdown_both, ignored);
}

os::Descriptor Connection::Duplicate() {
  return os::Descriptor(fcntl(socket_->native_handle(), F_DUPFD_CLOEXEC, 0));
}

}  // namespace zv::ipc
