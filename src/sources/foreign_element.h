// An element of another provider module, as an element of the service follows it. Any thread may
// call; the listener runs on that module's threads.
#pragma once

#include <mutex>

#include "platform/kq/lock_order.h"
#include "sdk/zvDataPr/data_provider.h"

namespace zv {

class ForeignElement {
 public:
  // Waits a minute at most, and no longer than until `abort` is set. False when it is not served.
  bool Follow(IDataProvider& provider, DWORD id, const Ref<ElementDataListener>& listener,
              const os::Event& abort);
  // Once it has returned, the listener is not called again.
  void Drop();

  // Whether a change with that cookie is this element's.
  bool IsMeant(Cookie cookie) const;

  // Empty when there is no element, or it has no data.
  PropertyBag GetData() const;
  Ref<IElementData> get() const { return element_.Load(); }

 private:
  SharedRef<IElementData> element_;
  RankedMutex<LockRank::kFollower> mutex_{"a foreign element's subscription"};
  ElementSubscription subscription_;
};

}  // namespace zv
