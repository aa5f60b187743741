// The base of every element of the service: the sources, and what the user interface is shown.
//
// An element starts on the thread of its first user, recomputes on whichever thread fires one of
// its data events, and takes requests on the channel's threads, several at once and possibly while
// it is being disconnected. So a member that Start assigns may be read freely afterwards, but one
// that changes later needs a lock or a SharedRef.
#pragma once

#include <array>
#include <condition_variable>
#include <thread>

#include "platform/kq/data_lock.h"
#include "platform/os/clock.h"
#include "src/engine/data_event.h"
#include "src/engine/element_descriptor.h"
#include "src/engine/element_provider.h"
#include "src/engine/request.h"

namespace zv {

// What one class of user may do with an element. A value that is missing or 0 grants nothing.
struct Permissions {
  std::optional<DWORD> set;
  std::optional<DWORD> fix;
  std::optional<DWORD> options;
  std::optional<DWORD> launch;
  std::optional<DWORD> ignore;
};

// 1 when the condition holds, else no entry at all.
constexpr std::optional<DWORD> GrantIf(bool condition) {
  return condition ? std::optional<DWORD>(1) : std::nullopt;
}

class ElementImpl : public Object<DataEventListener> {
 public:
  // In place of a user class: the data and all permissions, as they are pushed.
  static constexpr DWORD kPushedForm = kNone;

  explicit ElementImpl(ElementDescriptor descriptor);
  ~ElementImpl() override;

  const ElementDescriptor& descriptor() const { return descriptor_; }
  DWORD id() const { return descriptor_.id; }

  // The data with that user class's permissions laid over it. E_OUTOFMEMORY before the start.
  HRESULT GetData(PropertyBag& out, DWORD user_class) const;

  // The element may change the bag.
  virtual HRESULT ApplyRequest(PropertyBag& request);

  // Runs Start unless that has happened; other users wait for it. False when stopping.
  bool EnsureStarted();

  // Whether the last Start ended in an exception, rather than by its own choice.
  bool start_threw() const { return start_threw_; }

  // Reads again what may have changed without its notice: the date, or a value just stored.
  virtual void Refresh() {}

  // At shutdown every element is first asked to stop, and only then is any disconnected, so that
  // none waits for a source that is gone. The second waits for a Start that is under way, runs
  // Disconnect, and undoes every Subscribe and AddChild.
  virtual void RequestStop();
  void DisconnectLocked();
  bool IsStopping() const;

 protected:
  // An override binds its inputs and then calls this, which computes the first data. Until then
  // changes are ignored. One that does not call it leaves the element to be started again.
  virtual void Start();

  // Fills data() and the permissions. It runs under the data lock, so it may read data events and
  // other elements that have started, but must not fire, write or start anything. After a failure
  // the earlier data stays.
  virtual HRESULT ComputeData() { return S_OK; }

  virtual void Disconnect() {}

  // Recomputes, and publishes what changed.
  void OnDataChanged(DataEvent& event) override;

  // Computing, comparing and queueing are one step under the data lock, so the last push always
  // carries the last data.
  void Recompute(bool only_if_changed);

  // Starts the source, finds its data event and subscribes to it. Null when there is none.
  Ref<DataEvent> Bind(DWORD source_id, TextView name);
  void Subscribe(const Ref<DataEvent>& event);

  // Starts an element that is not in the provider's map and that stops with this one.
  bool AddChild(const Ref<ElementImpl>& child);

  // The answer of the element with that id, or `absent` when there is none.
  HRESULT Forward(DWORD id, PropertyBag& request, HRESULT absent = E_FAIL);

  ElementProvider& provider() const { return *provider_; }
  const os::Event& stop_event() const { return stop_event_; }

  [[nodiscard]] DataLock LockData() const { return DataLock(data_mutex_); }

  // Whether the first data is computed. Only then may a listener read the members that Start sets.
  bool HasStarted() const {
    const auto lock = LockData();
    return has_data_;
  }

  // These need the data lock. ComputeData runs under it; a debug build checks the rest.
  bool has_data() const {
    data_mutex_.ExpectHeld();
    return has_data_;
  }
  PropertyBag& data() {
    data_mutex_.ExpectHeld();
    return data_;
  }
  const PropertyBag& data() const {
    data_mutex_.ExpectHeld();
    return data_;
  }
  void SetUnlessNone(DWORD key, DWORD value);
  void SetPermissions(const Permissions& full_rights, const std::optional<Permissions>& standard);
  void SetPermissionsForAll(const Permissions& both) { SetPermissions(both, both); }
  void ClearPermissions() {
    data_mutex_.ExpectHeld();
    permissions_.Clear();
  }

 private:
  HRESULT CopyData(PropertyBag& out, DWORD user_class, const DataLock& lock) const;
  void PublishData(const DataLock& lock);
  void RebuildSnapshots(const DataLock& lock);

  const Ref<ElementProvider> provider_;
  const ElementDescriptor descriptor_;
  std::atomic<bool> stop_requested_ = false;
  os::Event stop_event_;

  // The init lock. It is a gate rather than a held mutex, so that nothing is locked while Start or
  // Disconnect calls out.
  RankedMutex<LockRank::kElementLife> life_mutex_{"an element's start gate"};
  std::condition_variable start_ended_;
  std::thread::id starting_thread_;
  std::atomic<bool> started_ = false;
  std::atomic<bool> start_threw_ = false;
  bool disconnected_ = false;
  std::vector<Ref<DataEvent>> subscriptions_;
  std::vector<Ref<ElementImpl>> children_;

  mutable DataMutex data_mutex_;
  bool has_data_ = false;
  PropertyBag data_;
  PropertyBag permissions_;
  std::array<PropertyBag, 2> snapshots_;  // By user class.
};

}  // namespace zv
