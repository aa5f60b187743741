// What the peers of each user hold in this process, and how much of it they may. Any thread may
// call.
//
// Each user with full rights has a budget of his own, which nobody else can use up. The others
// share one: each may hold up to his limit, and never more than half of what the rest of them have
// left, so that however many there are, none takes all that another needs.
#pragma once

#include <cstddef>

#include "sdk/suite/ipc.h"

namespace zv::ipc {

// Bytes are those of unfinished frames, of answers and of pushes that wait for their reader.
enum class Resource { kConnections, kRequests, kBytes };

// An amount of one resource, held for one peer, and given back when it goes.
class Held {
 public:
  Held() = default;
  Held(const Peer& peer, Resource resource) : peer_(peer), resource_(resource) {}
  Held(Held&& other) noexcept;
  Held& operator=(Held&& other) noexcept;
  ~Held() { Release(); }

  // Takes or gives back the difference. False, with nothing changed, when the budget refuses.
  [[nodiscard]] bool Resize(std::size_t amount);
  void Release() { static_cast<void>(Resize(0)); }

  std::size_t amount() const { return amount_; }

 private:
  Peer peer_{};
  Resource resource_{};
  std::size_t amount_ = 0;
};

}  // namespace zv::ipc
