// The two ends of a channel.
//
// Each request in flight has a socket and a server thread to itself. So no handler can hold up
// another request, and a round trip wakes just two threads: the handler's and the caller's. Pushes
// take one more socket for each client; the sender writes to them directly, and the server's one
// Asio thread takes over only what does not fit at once.
#pragma once

#include "sdk/suite/ipc.h"

namespace zv::ipc {

// How far a client may fall behind the pushes, beyond what its socket holds.
inline constexpr std::size_t kMaxPushBacklog = std::size_t{4} << 20;

HRESULT CreateServerChannel(TextView name, Ref<IServerChannel>& out);
HRESULT OpenClientChannel(TextView name, Ref<IClientChannel>& out);

}  // namespace zv::ipc
