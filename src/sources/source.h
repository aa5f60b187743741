// What the back-end sources have in common. A source turns one back end into data events, and
// carries writes to it. As a rule a write changes no data event by itself: the back end reports the
// new state through the source's sink, on a thread of its own.
#pragma once

#include <source_location>

#include "platform/kq/data_lock.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/element_ids.h"
#include "src/engine/server_comm.h"

namespace zv {

// Sets data events now, and fires those that changed later.
class Changes {
 public:
  void SetDword(const Ref<DataEvent>& event, DWORD value) { Note(event, event->SetDword(value)); }
  void SetTime(const Ref<DataEvent>& event, const SystemTime& time) {
    Note(event, event->SetTime(time));
  }
  void SetString(const Ref<DataEvent>& event, TextView text) {
    Note(event, event->SetString(text));
  }

  void Note(const Ref<DataEvent>& event, bool changed) {
    if (changed) changed_.push_back(event);
  }

  void Fire() const {
    for (const auto& event : changed_) event->Fire();
  }

 private:
  std::vector<Ref<DataEvent>> changed_;
};

class Source : public ElementImpl {
 public:
  using ElementImpl::ElementImpl;

 protected:
  static constexpr int kMaxTries = 600;
  static constexpr Duration kRetryPause = 500ms;

  // One of the source's own data events. Never null: it throws instead, and Start is tried again.
  Ref<DataEvent> Produce(TextView name);

  // Calls `read(Changes&)` under a lock, and with `fire` then fires what it changed. Whatever reads
  // the back end and stores the result goes through here, so that an older reading never overwrites
  // a newer one. It never throws.
  template <class Read>
  void Update(bool fire, const Read& read) {
    Changes changes;
    Guarded([&] {
      const std::lock_guard lock(update_mutex_);
      read(changes);
    });
    if (fire) changes.Fire();
  }

  // Update for one value that the back end has just reported.
  void Report(const Ref<DataEvent>& event, DWORD value) {
    Update(/*fire=*/true, [&](Changes& changes) { changes.SetDword(event, value); });
  }

  enum class Attempt { kConnected, kGiveUp, kRetry, kRetryAtOnce };

  // Calls `attempt` up to `max_tries` times, kRetryPause apart. A stop request ends it at once.
  bool ConnectWithRetries(const std::function<Attempt()>& attempt, int max_tries = kMaxTries);

  // A plain error event, unless the service is stopping.
  void ReportFailure(HRESULT result, DWORD sub_code = 0,
                     std::source_location where = std::source_location::current()) const;

 private:
  RankedMutex<LockRank::kSourceUpdate> update_mutex_{"a source's update lock"};
};

}  // namespace zv
