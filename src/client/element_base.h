// The client's element for anything that the service serves. It keeps its data current from the
// service's pushes and carries out its actions, whose code is in actions/. Any thread may call.
#pragma once

#include "sdk/zvDataPr/connection.h"
#include "src/client/element_data.h"

namespace zv {

class ElementBase : public Extends<ElementData, IChangeCallback, IChangeSubscription> {
 public:
  // From the element's entry in the service's reply.
  explicit ElementBase(PropertyBag initial_data) : initial_data_(std::move(initial_data)) {}

  Result Initialize() override;

  // Blocks its caller until the action is done, and holds no lock meanwhile.
  HRESULT ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* out) override;

  // Between these two the connection holds the element.
  Result SubscribeToService() override;
  HRESULT UnsubscribeFromService() override;

 protected:
  // Takes the element's data, or with `pushed` a change notification. False leaves the data as it
  // was. It runs under the data lock.
  virtual bool Load(const PropertyBag& bag, bool pushed);

 private:
  void OnElementChanged(const PropertyBag& message, DWORD id) override;

  HRESULT DelegateAction(DWORD target_id, DWORD type, PropertyBag* arguments, OptionalBag* out);
  HRESULT RequestFromService(IIpcConnection& connection, DWORD type, PropertyBag* arguments);
  HRESULT ReportActionError(DWORD type, HRESULT result);

  PropertyBag initial_data_;
  SharedRef<IIpcConnection> connection_;
};

}  // namespace zv
