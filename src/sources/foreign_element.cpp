#include "src/sources/foreign_element.h"

#include "platform/os/trace.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

constexpr Duration kElementWait = 60000ms;

Cookie CookieOf(const Ref<IElementData>& element) {
  return reinterpret_cast<Cookie>(element.get());
}

}  // namespace

bool ForeignElement::Follow(IDataProvider& provider, DWORD id,
                            const Ref<ElementDataListener>& listener, const os::Event& abort) {
  Ref<IElementData> element;
  if (Failed(GetElementWait(provider, id, kElementWait, element, &abort))) {
    trace::Error("element {} is not served", id);
    return false;
  }
  {
    // Following the same element again changes nothing: it has one subscription of the listener.
    const std::lock_guard lock(mutex_);
    if (subscription_ && element_.Load() == element) return true;
  }
  element_.Store(element);
  if (Failed(element->Subscribe(listener, CookieOf(element)))) {
    trace::Error("the changes of element {} will be missed", id);
    return true;
  }
  ElementSubscription subscription(element, listener.get());
  const std::lock_guard lock(mutex_);
  std::swap(subscription_, subscription);
  return true;
}

// Ended after the lock, since an unsubscription waits for a call of the listener under way.
void ForeignElement::Drop() {
  ElementSubscription ended;
  {
    const std::lock_guard lock(mutex_);
    ended = std::move(subscription_);
  }
  element_.Take();
}

bool ForeignElement::IsMeant(Cookie cookie) const {
  const auto element = get();
  return element && cookie == CookieOf(element);
}

PropertyBag ForeignElement::GetData() const {
  const auto element = get();
  PropertyBag data;
  return element && Succeeded(element->GetData(data)) ? data : PropertyBag();
}

}  // namespace zv
