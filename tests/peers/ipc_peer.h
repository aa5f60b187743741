// What `ipc_peer serve` answers.
#pragma once

#include "platform/os/guid.h"
#include "sdk/suite/statistics.h"

namespace zv::test {

// The request comes back, with the result under its key 0.
inline constexpr Guid kEcho = "{00000000-0000-0000-0000-0000000000E1}"_guid;
// Prints "blocked" and never answers.
inline constexpr Guid kBlock = "{00000000-0000-0000-0000-0000000000E2}"_guid;
// The request is pushed to every client, as this same message.
inline constexpr Guid kPush = "{00000000-0000-0000-0000-0000000000E3}"_guid;

// The request is pushed to every client as news of its subject, the number under its key 2.
inline constexpr Guid kPushState = "{00000000-0000-0000-0000-0000000000E5}"_guid;

// The global event that `ipc_peer subscribe` asks for.
inline constexpr Guid kFloodEvent = "{00000000-0000-0000-0000-0000000000E4}"_guid;

// The category that `ipc_peer query` asks for, over the last 30 days.
inline constexpr Guid kBusyCategory = "{AC4EA9BD-5075-45F3-853B-C9594BD6DFF6}"_guid;
inline constexpr statistics::Period kMonth = std::chrono::days(30);

}  // namespace zv::test
