#include "src/engine/element_impl.h"

#include "platform/os/trace.h"
#include "sdk/zvDataPr/channel.h"
#include "src/common/permissions.h"

namespace zv {
namespace {

PropertyBag ToBag(const Permissions& permissions) {
  PropertyBag bag;
  const auto add = [&](DWORD key, std::optional<DWORD> value) {
    if (value) bag.SetDword(key, *value);
  };
  add(key::MaySet, permissions.set);
  add(key::MayFix, permissions.fix);
  add(key::MayShowOptions, permissions.options);
  add(key::MayLaunch, permissions.launch);
  add(key::MayIgnoreHealth, permissions.ignore);
  return bag;
}

}  // namespace

ElementImpl::ElementImpl(ElementDescriptor descriptor)
    : provider_(descriptor.provider), descriptor_(std::move(descriptor)) {}

ElementImpl::~ElementImpl() = default;

HRESULT ElementImpl::GetData(PropertyBag& out, DWORD user_class) const {
  return CopyData(out, user_class, LockData());
}

HRESULT ElementImpl::CopyData(PropertyBag& out, DWORD user_class, const DataLock& lock) const {
  ExpectLockOf(lock, data_mutex_);
  if (!has_data_) return E_OUTOFMEMORY;
  if (user_class < snapshots_.size()) {
    out = snapshots_[user_class];
    return S_OK;
  }
  if (user_class != kPushedForm) return E_FAIL;
  return Guarded(E_FAIL, [&] {
    out = {{channel::kPermissionsKey, permissions_}, {channel::kDataKey, data_}};
    return S_OK;
  });
}

HRESULT ElementImpl::ApplyRequest(PropertyBag& /*request*/) {
  trace::Warning("element {} takes no requests", id());
  return kNotHandled;
}

bool ElementImpl::EnsureStarted() {
  if (IsStopping()) {
    trace::Warning("element {} is stopping", id());
    return false;
  }
  if (started_) return true;

  std::unique_lock lock(life_mutex_);
  if (starting_thread_ == std::this_thread::get_id()) return true;
  Wait(start_ended_, lock, [&] { return starting_thread_ == std::thread::id(); });
  if (disconnected_) return false;
  if (started_) return true;

  starting_thread_ = std::this_thread::get_id();
  lock.unlock();
  start_threw_ = Guarded(true, [&] {
    Start();
    return false;
  });
  {
    const auto data_lock = LockData();
    started_ = has_data_;
  }
  lock.lock();
  starting_thread_ = {};
  start_ended_.notify_all();
  return true;
}

void ElementImpl::Start() {
  trace::Info("element {} starts", id());
  const auto lock = LockData();
  data_.Clear();
  permissions_.Clear();
  if (!IsStopping()) {
    ComputeData();
    RebuildSnapshots(lock);
  }
  has_data_ = true;
}

void ElementImpl::RequestStop() {
  stop_requested_ = true;
  stop_event_.Set();
  const std::lock_guard lock(life_mutex_);
  for (const auto& child : children_) child->RequestStop();
}

bool ElementImpl::IsStopping() const { return stop_requested_ || provider_->IsStopping(); }

void ElementImpl::DisconnectLocked() {
  std::unique_lock lock(life_mutex_);
  Wait(start_ended_, lock, [&] { return starting_thread_ == std::thread::id(); });
  if (std::exchange(disconnected_, true)) return;
  const auto subscriptions = std::exchange(subscriptions_, {});
  const auto children = std::exchange(children_, {});
  lock.unlock();

  Guarded([&] { Disconnect(); });
  for (const auto& event : subscriptions) event->Unsubscribe(this);
  for (const auto& child : children) child->DisconnectLocked();
}

void ElementImpl::OnDataChanged(DataEvent& /*event*/) { Recompute(/*only_if_changed=*/true); }

void ElementImpl::Recompute(bool only_if_changed) {
  const auto lock = LockData();
  if (stop_requested_ || !has_data_) return;
  const PropertyBag earlier_data = data_;
  const PropertyBag earlier_permissions = permissions_;
  const HRESULT computed = Guarded(E_OUTOFMEMORY, [&] {
    const HRESULT result = ComputeData();
    if (Succeeded(result)) RebuildSnapshots(lock);
    return result;
  });
  if (Failed(computed)) {
    data_ = earlier_data;
    permissions_ = earlier_permissions;
  } else if (!only_if_changed || data_ != earlier_data || permissions_ != earlier_permissions) {
    PublishData(lock);
  }
}

void ElementImpl::PublishData(const DataLock& lock) {
  ExpectLockOf(lock, data_mutex_);
  PropertyBag pushed;
  if (!stop_requested_ && Succeeded(CopyData(pushed, kPushedForm, lock))) {
    provider_->PublishElementData(pushed);
  }
}

void ElementImpl::RebuildSnapshots(const DataLock& lock) {
  ExpectLockOf(lock, data_mutex_);
  data_.SetDword(key::Id, id());
  snapshots_ = {WithPermissions(data_, permissions_, user_class::FullRights),
                WithPermissions(data_, permissions_, user_class::Standard)};
}

Ref<DataEvent> ElementImpl::Bind(DWORD source_id, TextView name) {
  Ref<DataEvent> event = provider_->BindDataEvent(source_id, name);
  Subscribe(event);
  return event;
}

void ElementImpl::Subscribe(const Ref<DataEvent>& event) {
  const std::lock_guard lock(life_mutex_);
  if (!event || disconnected_) return;
  subscriptions_.push_back(event);
  if (const HRESULT added = event->Subscribe(this); Failed(added)) throw HResultException(added);
}

bool ElementImpl::AddChild(const Ref<ElementImpl>& child) {
  if (IsStopping() || Failed(provider_->RegisterElement(child, /*add_to_map=*/false))) return false;
  {
    const std::lock_guard lock(life_mutex_);
    if (disconnected_) return false;
    children_.push_back(child);
  }
  return child->EnsureStarted();
}

HRESULT ElementImpl::Forward(DWORD id, PropertyBag& request, HRESULT absent) {
  const Ref<ElementImpl> element = provider_->GetElement(id);
  return element ? element->ApplyRequest(request) : absent;
}

void ElementImpl::SetUnlessNone(DWORD key, DWORD value) {
  if (value != kNone) data().SetDword(key, value);
}

void ElementImpl::SetPermissions(const Permissions& full_rights,
                                 const std::optional<Permissions>& standard) {
  data_mutex_.ExpectHeld();
  permissions_ = {{user_class::FullRights, ToBag(full_rights)}};
  if (standard) permissions_.Set(user_class::Standard, ToBag(*standard));
}

}  // namespace zv
