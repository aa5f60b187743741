#include "suite/ipc/budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "platform/kq/lock_order.h"

namespace zv::ipc {
namespace {

constexpr std::size_t kResources = 3;
using Amounts = std::array<std::size_t, kResources>;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Enough for any number of user interfaces; they are limits only against a runaway.
constexpr Amounts kFullRightsLimit = {4096, 1024, 1024 * kMiB};
// A standard user's: a few dozen programs at once, each with a frame or two on its way.
constexpr Amounts kStandardLimit = {kMostConnectionsOfStandardUser, 16, 8 * kMiB};
// What all standard users together may have.
constexpr std::size_t kSharedRequests = 64;
constexpr std::size_t kSharedBytes = 32 * kMiB;
// Of the descriptors, the host keeps three quarters for itself and for users with full rights.
constexpr std::size_t kSharedDescriptorPart = 4;
constexpr std::size_t kFewestSharedConnections = 64;
constexpr std::size_t kMostSharedConnections = 1024;
// The system's usual limit, where it will not say.
constexpr std::size_t kUsualDescriptors = 1024;

std::size_t SharedConnections() {
  rlimit limit{};
  const std::size_t descriptors =
      getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : kUsualDescriptors;
  return std::clamp(descriptors / kSharedDescriptorPart, kFewestSharedConnections,
                    kMostSharedConnections);
}

class Ledger {
 public:
  static Ledger& Get() {
    static auto* ledger = new Ledger;  // Connections may still end while the process does.
    return *ledger;
  }

  bool Take(const Peer& peer, Resource resource, std::size_t amount) {
    const auto index = static_cast<std::size_t>(resource);
    const std::lock_guard lock(mutex_);
    std::size_t& held = held_[peer.user][index];
    if (peer.full_rights) {
      if (held + amount > kFullRightsLimit[index]) return false;
    } else {
      const std::size_t left_by_others = shared_[index] - (shared_used_[index] - held);
      if (held + amount > std::min(kStandardLimit[index], left_by_others / 2)) return false;
      shared_used_[index] += amount;
    }
    held += amount;
    return true;
  }

  void Give(const Peer& peer, Resource resource, std::size_t amount) {
    const auto index = static_cast<std::size_t>(resource);
    const std::lock_guard lock(mutex_);
    const auto user = held_.find(peer.user);
    if (user == held_.end()) return;
    user->second[index] -= amount;
    if (!peer.full_rights) shared_used_[index] -= amount;
    if (user->second == Amounts{}) held_.erase(user);
  }

 private:
  LeafMutex mutex_{"the users' budgets"};
  std::map<os::UserId, Amounts> held_;
  const Amounts shared_ = {SharedConnections(), kSharedRequests, kSharedBytes};
  Amounts shared_used_{};
};

}  // namespace

Held::Held(Held&& other) noexcept
    : peer_(other.peer_), resource_(other.resource_), amount_(std::exchange(other.amount_, 0)) {}

Held& Held::operator=(Held&& other) noexcept {
  if (this != &other) {
    Release();
    peer_ = other.peer_;
    resource_ = other.resource_;
    amount_ = std::exchange(other.amount_, 0);
  }
  return *this;
}

bool Held::Resize(std::size_t amount) {
  Ledger& ledger = Ledger::Get();
  if (amount > amount_ && !ledger.Take(peer_, resource_, amount - amount_)) return false;
  if (amount < amount_) ledger.Give(peer_, resource_, amount_ - amount);
  amount_ = amount;
  return true;
}

}  // namespace zv::ipc
