// What a user interface needs to read elements, follow their changes and act on them. Any thread
// may call. The ids are in element_ids.h, the keys of the data in keys.h.
#pragma once

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"
#include "platform/kq/subscription.h"
#include "platform/os/clock.h"

namespace zv {

inline constexpr TextView kDataProviderModule = u"zvDataPr.dll";

// Whatever a listener wants to be told along with a change.
using Cookie = std::uintptr_t;

class ElementDataListener : public IObject {
 public:
  static constexpr Guid kIid = "{565B2562-0270-43B4-BAC0-159454B3EFD7}"_guid;

  // Runs on the process's one delivery thread with no lock held: it may read, act, subscribe and
  // unsubscribe, but later changes wait until it returns.
  virtual void OnElementDataChanged(Cookie cookie) = 0;
};

class IElementData : public IObject {
 public:
  static constexpr Guid kIid = "{2CDBEA33-DEAF-4579-B8FD-04805590BACF}"_guid;

  // The caller's own copy of the current data. Once the element can follow the service no more,
  // since the service has gone or has let go of this process, it gives its last data with
  // kServiceUnreachable, and its listeners have been told once.
  virtual HRESULT GetData(PropertyBag& out) = 0;

  // `type` is one of `op` in keys.h, or one of the element's own. Both pointers may be null, but
  // what travels to the service needs `arguments`, to which it adds the id and the type. E_ABORT
  // when the data does not permit the action, S_FALSE when nobody handled it. A new state arrives
  // as a change, which may be after the call has returned.
  virtual HRESULT ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* out) = 0;

  // The element holds the listener until it is unsubscribed, which waits for a running call of it,
  // unless that is the caller.
  virtual HRESULT Subscribe(Ref<ElementDataListener> listener, Cookie cookie) = 0;
  virtual HRESULT Unsubscribe(ElementDataListener* listener) = 0;
};

// Ends a listener's subscription to an element when it goes.
using ElementSubscription = Subscription<IElementData, ElementDataListener*>;

inline constexpr DWORD kMaxElementsPerRead = 9999;

// The result of a read while the service does not run.
inline constexpr HRESULT kServiceUnreachable = MakeResult(0x8001000A);

// Elements follow their changes for as long as the process holds a data provider.
class IDataProvider : public IObject {
 public:
  static constexpr Guid kIid = "{859ADED8-D9D6-4C23-8C36-47C6126EF25A}"_guid;

  // GetElements, repeated once a second until it succeeds, the time is up or `abort` is set.
  virtual HRESULT GetElementsWait(const DWORD* ids, DWORD count, Ref<IElementData>* out,
                                  Duration timeout, const os::Event* abort) = 0;

  // `out` has room for `count` elements. An id that is not served gets null, which is no failure.
  virtual HRESULT GetElements(const DWORD* ids, DWORD count, Ref<IElementData>* out) = 0;
};

// The one cache behind all data providers of a process.
class IClientElementCache : public IDataProvider {
 public:
  static constexpr Guid kIid = "{12DD9E67-79B9-4B23-B379-DDD19645744B}"_guid;

  // Lets go of every element and refuses all later reads.
  virtual void Shutdown() = 0;
};

inline constexpr Guid kDataProviderClass = IDataProvider::kIid;
inline constexpr Guid kClientElementCacheClass = IClientElementCache::kIid;
inline constexpr Guid kElementDataClass = IElementData::kIid;

}  // namespace zv
