#include "src/client/element_data.h"

#include "sdk/zvDataPr/keys.h"

namespace zv {

HRESULT ElementData::GetData(PropertyBag& out) {
  const auto lock = LockData();
  if (!data_) return E_FAIL;
  out = *data_;
  return S_OK;
}

HRESULT ElementData::ExecuteAction(DWORD /*type*/, PropertyBag* /*arguments*/,
                                   OptionalBag* /*out*/) {
  return S_OK;
}

HRESULT ElementData::Subscribe(Ref<ElementDataListener> listener, Cookie cookie) {
  return listener ? listeners_.Add(listener, cookie) : E_POINTER;
}

HRESULT ElementData::Unsubscribe(ElementDataListener* listener) {
  return listeners_.Remove(listener);
}

void ElementData::NotifySubscribers() const {
  listeners_.ForEach(
      [](ElementDataListener& listener, Cookie cookie) { listener.OnElementDataChanged(cookie); });
}

void ElementData::SetData(PropertyBag data, const DataLock& lock) {
  ExpectLockOf(lock, data_mutex_);
  id_ = data.GetDword(key::Id).value_or(id_);
  data_ = std::move(data);
}

PropertyBag ElementData::CurrentData(const DataLock& lock) const {
  ExpectLockOf(lock, data_mutex_);
  return data_.value_or(PropertyBag());
}

}  // namespace zv
