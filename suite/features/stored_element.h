// A client element whose data is a stand-in's state. Any thread may call; listeners run on the
// store's thread.
//
// Each value is named by its data key in decimal; "2004.0.2007" lies in nested bags. Sixteen bytes
// are a time, a text in braces is a GUID, and a text of digits a number of 64 bits.
#pragma once

#include <map>
#include <memory>

#include "platform/kq/lock_order.h"
#include "platform/kq/object.h"
#include "sdk/zvDataPr/data_provider.h"
#include "suite/common/state.h"

namespace zv::suite {

struct ElementRow {
  DWORD id;
  TextView state;
  DWORD fixed_value = 1;  // What op::Fix sets.
};

class StoredElement final : public Object<IElementData> {
 public:
  explicit StoredElement(const ElementRow& row) : row_(row), state_(row.state) {}

  HRESULT GetData(PropertyBag& out) override;
  HRESULT ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* out) override;
  HRESULT Subscribe(Ref<ElementDataListener> listener, Cookie cookie) override;
  HRESULT Unsubscribe(ElementDataListener* listener) override;

 private:
  HRESULT Launch();

  const ElementRow row_;
  const State state_;
  RankedMutex<LockRank::kFeatureWatches> mutex_{"a stored element's watches"};
  std::map<ElementDataListener*, std::unique_ptr<State>> watches_;
};

}  // namespace zv::suite
