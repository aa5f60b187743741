#include "suite/ipc/socket.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>

#include "platform/kq/result.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv::ipc {
namespace {

using Protocol = asio::local::stream_protocol;

// While a peer cannot take more, the clock is looked at this often.
constexpr int kReadinessSliceMs = 50;

// The system's queue of clients not yet accepted. A short one keeps a client from waiting behind
// the many that one user may open and abandon there: the rest wait in the system, each woken as
// soon as there is room.
constexpr int kWaitingClients = 8;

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

// Never run: its sockets only block, so that a message wakes the one thread that waits for it.
asio::io_context& BlockingContext() {
  static auto* context = new asio::io_context;
  return *context;
}

}  // namespace

Peer PeerOf(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return {static_cast<os::UserId>(-1), false};
  }
  return {credentials.uid, os::HasFullRights(credentials.uid)};
}

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

std::optional<std::size_t> SendSome(int socket, std::span<const std::uint8_t> bytes) {
  const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent >= 0) return static_cast<std::size_t>(sent);
  if (WouldBlock()) return 0;
  return std::nullopt;
}

HRESULT Listen(TextView path, os::Descriptor& out, Callers callers) {
  Address address;
  ZV_RETURN_IF_FAILED(address.Resolve(path));
  // A stale socket goes; anything else that is in its place is left, and named as the reason.
  struct stat existing {};
  if (lstat(address.path(), &existing) == 0 && !S_ISSOCK(existing.st_mode)) return E_FILE_EXISTS;
  unlink(address.path());
  out = os::Descriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // What a peer may do is decided from its credentials, whoever may connect.
  const mode_t mode = callers == Callers::kEveryone ? 0666 : 0600;
  const bool listening = out && bind(out.get(), address.get(), Address::size()) == 0 &&
                         chmod(address.path(), mode) == 0 &&
                         listen(out.get(), kWaitingClients) == 0;
  return listening ? S_OK : LastError();
}

// A file name of a channel has a percent sign only before two capital hexadecimal digits.
Text FullRightsPath(TextView path) { return Concat(path, u"%full"); }

HRESULT Connect(TextView path, os::Descriptor& out) {
  Address address;
  if (const HRESULT resolved = address.Resolve(path); Failed(resolved)) {
    return resolved == E_FILE_NOT_FOUND ? kNoSuchChannel : resolved;
  }
  // A full queue of clients not yet accepted is waited on in the system, which wakes the waiters
  // as soon as the server takes one, a slice at a time so that the deadline follows the clock.
  out = os::Descriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!out) return LastError();
  const timeval slice{0, kReadinessSliceMs * 1000};
  if (setsockopt(out.get(), SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice) != 0) return LastError();
  const Duration deadline = os::Uptime() + kPatience;
  while (connect(out.get(), address.get(), Address::size()) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return kNoSuchChannel;
    if (errno != EAGAIN && errno != EINTR) return LastError();
    if (os::Uptime() >= deadline) return kNoAnswer;
  }
  const timeval none{};
  return setsockopt(out.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none) == 0 ? S_OK
                                                                                 : LastError();
}

struct Connection::Socket : Protocol::socket {
  Socket() : Protocol::socket(BlockingContext()) {}
};

Connection::Connection(os::Descriptor socket)
    : peer_(PeerOf(socket.get())), socket_(std::make_unique<Socket>()) {
  socket_->assign(Protocol(), socket.get());
  socket.Detach();
}

Connection::~Connection() = default;

// A frame that fits goes at once; only the rest waits for the peer, and not for ever.
HRESULT Connection::Send(const Bytes& frame) {
  const int socket = socket_->native_handle();
  std::span<const std::uint8_t> rest(frame);
  std::optional<Duration> deadline;
  while (!rest.empty()) {
    const ssize_t sent = send(socket, rest.data(), rest.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
      rest = rest.subspan(static_cast<std::size_t>(sent));
      deadline.reset();
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return E_BROKEN_PIPE;
    if (!deadline) deadline = os::Uptime() + kPatience;
    if (os::Uptime() >= *deadline) return Silent();
    pollfd writable{socket, POLLOUT, 0};
    poll(&writable, 1, kReadinessSliceMs);
  }
  return S_OK;
}

// What the peer has not read yet stays charged to this end of the socket, so the host that takes
// nothing is told from the one that works on what it took.
HRESULT Connection::ReceiveAnswer(Frame& out) {
  const int socket = socket_->native_handle();
  std::optional<int> unread;
  Duration deadline{};
  for (;;) {
    int left = 0;
    if (ioctl(socket, SIOCOUTQ, &left) != 0 || left == 0) break;
    if (!unread || left < *unread) {
      unread = left;
      deadline = os::Uptime() + kPatience;
    } else if (os::Uptime() >= deadline) {
      return Silent();
    }
    // An answer, a refusal and the end of the connection all make it readable.
    pollfd readable{socket, POLLIN, 0};
    if (poll(&readable, 1, kReadinessSliceMs) > 0) break;
  }
  return Receive(out) ? S_OK : E_BROKEN_PIPE;
}

HRESULT Connection::Silent() {
  trace::Warning("user {} has read nothing for {} s", peer_.user, kPatience / 1s);
  Shutdown();
  return kNoAnswer;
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

bool Connection::Arrived() const {
  pollfd readable{socket_->native_handle(), POLLIN, 0};
  return poll(&readable, 1, 0) == 1;
}

void Connection::Shutdown() {
  asio::error_code ignored;
  socket_->shutdown(Protocol::socket::shutdown_both, ignored);
}

}  // namespace zv::ipc
