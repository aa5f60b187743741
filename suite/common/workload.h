// How many requests of each standard user a service works on at once, and of all of them together,
// so that root's are answered at once however busy they keep it. Users with full rights are not
// counted. Those beyond it wait, rather than being refused, since a refusal is asked again at once
// and so costs more than a wait: the requests that a user may have in flight at all are bounded by
// the channel. Any thread may call.
#pragma once

#include <condition_variable>
#include <map>

#include "platform/kq/lock_order.h"
#include "sdk/suite/ipc.h"

namespace zv::suite {

class Workload {
 public:
  Workload(std::size_t most_of_a_user, std::size_t most_of_all)
      : most_of_a_user_(most_of_a_user), most_of_all_(most_of_all) {}

  // Holds a place for one request until it goes, once there is one; none once closed.
  class Place {
   public:
    Place(Workload& workload, const Peer& peer) : workload_(workload), peer_(peer) {
      held_ = peer.full_rights || workload_.Take(peer.user);
    }
    ~Place() {
      if (held_ && !peer_.full_rights) workload_.GiveBack(peer_.user);
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    explicit operator bool() const { return held_; }

   private:
    Workload& workload_;
    const Peer peer_;
    bool held_ = false;
  };

  // Lets every waiting request go, without a place, so that the channel can close.
  void Close();
  void Open();

 private:
  bool Take(os::UserId user);
  void GiveBack(os::UserId user);
  std::size_t Held(os::UserId user) const;

  const std::size_t most_of_a_user_;
  const std::size_t most_of_all_;
  LeafMutex mutex_{"a service's room for standard users"};
  std::condition_variable freed_;
  std::map<os::UserId, std::size_t> held_;
  std::size_t total_ = 0;
  bool closed_ = false;
};

}  // namespace zv::suite
