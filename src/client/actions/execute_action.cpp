// Where an action runs: in this process, in another element, or in the service.
#include "platform/kq/error_event.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/channel.h"
#include "sdk/zvDataPr/keys.h"
#include "src/client/element_base.h"
#include "src/client/ipc_connection.h"
#include "src/common/permissions.h"
#include "src/common/siblings.h"
#include "src/common/zv_utils.h"

namespace zv {
namespace {

constexpr TextView kComponent = u"{881C839D-42EF-4da2-8ED4-AFA936848962}";
constexpr Duration kDelegateWait = 60000ms;

bool IsDelegable(DWORD type) {
  return type != op::ShowOptions && type != op::Launch && type != op::IgnoreHealth;
}

bool RunsLocally(DWORD type, const PropertyBag& data) {
  return type == op::ShowOptions || type == op::Launch ||
         (type == op::Fix && data.GetDword(key::FixAction));
}

}  // namespace

HRESULT ElementBase::ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    trace::Info("element {}: action {}", id(), type);
    PropertyBag data;
    if (const HRESULT read = ElementData::GetData(data); Failed(read)) return read;
    const Ref<IIpcConnection> connection = GetIpcConnectionSingleton(&GetModuleManager());
    if (!connection) return E_FAIL;

    const DWORD delegate = data.GetDword(key::Delegate).value_or(0);
    if (delegate != 0 && IsDelegable(type)) return DelegateAction(delegate, type, arguments, out);
    if (!PermissionKeyFor(type)) return E_FAIL;
    if (!IsPermitted(data, type)) {
      trace::Warning("element {} does not permit action {}", id(), type);
      return E_ABORT;
    }
    if (RunsLocally(type, data)) return ReportActionError(type, E_NOTIMPL);
    return RequestFromService(*connection, type, arguments);
  });
}

HRESULT ElementBase::DelegateAction(DWORD target_id, DWORD type, PropertyBag* arguments,
                                    OptionalBag* out) {
  Ref<IDataProvider> provider;
  if (const Result created = CreateDataProviderObject(provider); Failed(created)) {
    return ResultToHResult(created);
  }
  Ref<IElementData> target;
  const HRESULT read = GetElementWait(*provider, target_id, kDelegateWait, target);
  return Failed(read) ? read : target->ExecuteAction(type, arguments, out);
}

HRESULT ElementBase::RequestFromService(IIpcConnection& connection, DWORD type,
                                        PropertyBag* arguments) {
  OptionalBag request;
  if (arguments) {
    arguments->SetDword(key::Id, id());
    arguments->SetDword(key::Operation, type);
    request = *arguments;
  }
  OptionalBag reply;
  return connection.Call(channel::ElementActionRequest, request, reply);
}

// Passes the result of a local action through.
HRESULT ElementBase::ReportActionError(DWORD type, HRESULT result) {
  if (Failed(result)) {
    RaiseErrorEvent({kElementErrorCode, ElementErrorSubCode(id(), type), result,
                     ErrorFlags::kUrgent, kComponent});
  }
  return result;
}

}  // namespace zv
