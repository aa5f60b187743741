// An element's current data and its listeners: the base of every client element. On its own it has
// no data. Any thread may call.
#pragma once

#include "platform/kq/data_lock.h"
#include "platform/kq/listener_list.h"
#include "platform/kq/object.h"
#include "sdk/zvDataPr/data_provider.h"

namespace zv {

class ElementData : public Object<IElementData> {
 public:
  HRESULT GetData(PropertyBag& out) override;
  HRESULT ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* out) override;
  HRESULT Subscribe(Ref<ElementDataListener> listener, Cookie cookie) override;
  HRESULT Unsubscribe(ElementDataListener* listener) override;

  DWORD id() const { return id_; }

 protected:
  // They alternate, with no lock held, as the list of listeners gains its first and loses its last.
  virtual void OnFirstSubscriber() {}
  virtual void OnLastSubscriber() {}

  // Never with the data lock held.
  void NotifySubscribers() const;

  [[nodiscard]] DataLock LockData() const { return DataLock(data_mutex_); }

  // Replaces the data; the id follows its key::Id.
  void SetData(PropertyBag data, const DataLock& lock);

  // The data, or an empty bag while there is none.
  PropertyBag CurrentData(const DataLock& lock) const;

 private:
  mutable DataMutex data_mutex_;
  OptionalBag data_;
  std::atomic<DWORD> id_ = 0;
  SubscriberList<ElementDataListener, Cookie> listeners_{[this] { OnFirstSubscriber(); },
                                                         [this] { OnLastSubscriber(); }};
};

}  // namespace zv
