// The two ends of a channel.
//
// A server serves every connection from one Asio event loop, on a pool of its own threads. A
// connection that sends nothing holds no thread, and the thread that reads a request answers it,
// so a round trip wakes just the handler's thread and the caller's. Two threads take turns; the
// pool grows only while all of them are busy in requests, which may wait for minutes, and shrinks
// back when they end. What a peer holds counts against his user's budget (suite/ipc/budget.h).
//
// A client has a connection for each request in flight, and one more for pushes, read by its
// delivery thread. The first request's connection is opened while the subscription travels.
#pragma once

#include "sdk/suite/ipc.h"

namespace zv::ipc {

// How far a client may fall behind the pushes, beyond what its socket holds.
inline constexpr std::size_t kMaxPushBacklog = std::size_t{4} << 20;

HRESULT CreateServerChannel(TextView name, Ref<IServerChannel>& out);
HRESULT OpenClientChannel(TextView name, Ref<IClientChannel>& out);

}  // namespace zv::ipc
