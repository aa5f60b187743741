// The client's one connection to the service. A user interface has no need of it; elements do.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"

namespace zv {

class IChangeCallback : public IObject {
 public:
  static constexpr Guid kIid = "{340A1312-A057-48B5-9C9B-9458C689FC39}"_guid;

  // A pushed message, whole, on the delivery thread. An empty one says that the connection is lost:
  // no push comes after it.
  virtual void OnElementChanged(const PropertyBag& message, DWORD id) = 0;
};

// Of an element, for the cache. Once UnsubscribeFromService has returned, no push reaches the
// element: it waits for a delivery under way on another thread.
class IChangeSubscription : public IObject {
 public:
  static constexpr Guid kIid = "{B9ED5DB4-AB18-4F60-BF08-A902C7F1FA43}"_guid;

  virtual Result SubscribeToService() = 0;
  virtual HRESULT UnsubscribeFromService() = 0;
};

class IElementSubscriptions : public IObject {
 public:
  static constexpr Guid kIid = "{3E3D36AA-08DF-4BCF-BADE-ACD519AE0BE1}"_guid;

  // An id has one callback; the first stays. When `parked` is empty, it receives the newest message
  // that came for the id while nobody was subscribed, or the empty one of a lost connection.
  // Unsubscribe waits for a call of the callback under way on another thread, so that none comes
  // once it has returned.
  virtual HRESULT Subscribe(Ref<IChangeCallback> callback, DWORD id, OptionalBag& parked) = 0;
  virtual HRESULT Unsubscribe(DWORD id) = 0;
};

class IIpcConnection : public IObject {
 public:
  static constexpr Guid kIid = "{275C1116-D817-4B6D-9A2F-1E4ECACBDAFF}"_guid;

  // One of the requests in channel.h.
  virtual HRESULT Call(Guid message, const OptionalBag& request, OptionalBag& reply) = 0;

  // As in IElementSubscriptions.
  virtual HRESULT Subscribe(Ref<IChangeCallback> callback, DWORD id, OptionalBag& parked) = 0;
  virtual HRESULT Unsubscribe(DWORD id) = 0;
};

inline constexpr Guid kIpcConnectionClass = IIpcConnection::kIid;

}  // namespace zv
