// The two ends of a channel.
//
// A server's sockets are in the one epoll set of the process (suite/ipc/poller.h), each armed for
// one event at a time. A connection that sends nothing holds no thread, and the thread that the
// kernel wakes for a request answers it, so a round trip wakes just that thread and the caller's.
// The pool keeps two threads waiting and grows while handlers, which may wait for minutes, keep the
// others busy. What a peer holds counts against his user's budget (suite/ipc/budget.h).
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
