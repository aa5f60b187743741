#include "src/client/element_base.h"

#include "platform/kq/module_manager.h"
#include "sdk/zvDataPr/channel.h"
#include "src/client/ipc_connection.h"
#include "src/common/current_user.h"
#include "src/common/permissions.h"

namespace zv {

Result ElementBase::Initialize() {
  const auto lock = LockData();
  Load(std::exchange(initial_data_, {}), /*pushed=*/false, lock);
  return rc::kOk;
}

bool ElementBase::Load(const PropertyBag& bag, bool pushed, const DataLock& lock) {
  if (!pushed) {
    SetData(bag, lock);
    return true;
  }
  const auto* data = bag.Find<PropertyBag>(channel::kDataKey);
  if (!data) return false;
  const auto* permissions = bag.Find<PropertyBag>(channel::kPermissionsKey);
  SetData(permissions ? WithPermissions(*data, *permissions, GetUserClass()) : *data, lock);
  return true;
}

HRESULT ElementBase::GetData(PropertyBag& out) {
  const HRESULT got = ElementData::GetData(out);
  return Succeeded(got) ? UnlessLost(got) : got;
}

void ElementBase::Lost() {
  if (!lost_.exchange(true)) NotifySubscribers();
}

void ElementBase::OnElementChanged(const PropertyBag& message, DWORD /*id*/) {
  if (message.empty()) return Lost();
  auto lock = LockData();
  const bool loaded = Guarded(false, [&] { return Load(message, /*pushed=*/true, lock); });
  lock.unlock();
  if (loaded) NotifySubscribers();
}

Result ElementBase::SubscribeToService() {
  const Ref<IIpcConnection> connection = GetIpcConnectionSingleton(&GetModuleManager());
  if (!connection) return rc::kOutOfMemory;
  return Guarded(rc::kOutOfMemory, [&] {
    // A newer push waits for this lock, so the parked one cannot be applied over it.
    auto lock = LockData();
    OptionalBag parked;
    connection->Subscribe(this, id(), parked);
    const bool lost = parked && parked->empty();
    const bool loaded = parked && !lost && Load(*parked, /*pushed=*/true, lock);
    lock.unlock();
    if (lost) Lost();
    {
      const std::lock_guard held(subscription_mutex_);
      if (!subscription_) subscription_ = Subscription<IIpcConnection, DWORD>(connection, id());
    }
    if (loaded) NotifySubscribers();
    return rc::kOk;
  });
}

HRESULT ElementBase::UnsubscribeFromService() {
  Subscription<IIpcConnection, DWORD> ended;
  {
    const std::lock_guard held(subscription_mutex_);
    ended = std::move(subscription_);
  }
  if (!ended) return E_FAIL;
  ended.Reset();
  return S_OK;
}

}  // namespace zv
