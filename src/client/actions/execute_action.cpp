// Where an action runs: in this process, in another element, or in the service.
#include "platform/kq/error_event.h"
#include "platform/kq/result.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/channel.h"
#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/keys.h"
#include "src/client/element_base.h"
#include "src/client/ipc_connection.h"
#include "src/common/bag_text.h"
#include "src/common/element_error.h"
#include "src/common/permissions.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

constexpr TextView kComponent = u"{881C839D-42EF-4da2-8ED4-AFA936848962}";
constexpr Duration kDelegateWait = 60000ms;

// These three act on the element itself, even when its data names a delegate.
bool IsDelegable(DWORD type) {
  return type != op::ShowOptions && type != op::Launch && type != op::IgnoreHealth;
}

// For op::Fix the presence of FixAction decides, not its number: a stored 0 still keeps the action
// in this process. Without the value the fix goes to the service.
bool RunsLocally(DWORD type, const PropertyBag& data) {
  return type == op::ShowOptions || type == op::Launch ||
         (type == op::Fix && data.GetDword(key::FixAction));
}

}  // namespace

// The order of the steps matters. Statistics and delegated actions leave before the permission
// check, which covers what this element carries out or requests from the service itself. Only then
// is the place chosen.
HRESULT ElementBase::ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    trace::Info("element {}: action {}", id(), type);
    PropertyBag data;
    ZV_RETURN_IF_FAILED(ElementData::GetData(data));
    // Local actions need the connection too: without it every action ends here.
    const Ref<IIpcConnection> connection = GetIpcConnectionSingleton(&GetModuleManager());
    if (!connection) return E_FAIL;

    const ActionCall call{data, arguments, out};
    if (id() == id::Statistics) return ExecuteStatisticsAction(call, type);
    if (type == op::Set && (id() == id::TAS || id() == id::TAS_OutlookExpress)) {
      ZV_RETURN_IF_FAILED(TellAntispam(data));
    }

    // A missing delegate and a stored 0 mean the same, that the element acts for itself.
    const DWORD delegate = data.GetDword(key::Delegate).value_or(0);
    if (delegate != 0 && IsDelegable(type)) return DelegateAction(call, delegate, type);
    if (!PermissionKeyFor(type)) return E_FAIL;
    if (!IsPermitted(data, type)) {
      trace::Warning("element {} does not permit action {}", id(), type);
      // A refusal is E_ABORT, which tells it apart from the E_FAIL of a type that has no
      // permission key.
      return E_ABORT;
    }
    if (!RunsLocally(type, data)) return RequestFromService(*connection, type, arguments);
    // The inner guard turns a handler's exception into E_FAIL here, so that it is still reported.
    // The outer one would return E_OUTOFMEMORY past ReportActionError.
    const HRESULT result = Guarded(E_FAIL, [&] { return RunLocally(call, type); });
    if (Failed(result)) ReportActionError(type, result);
    return result;
  });
}

HRESULT ElementBase::DelegateAction(const ActionCall& call, DWORD target_id, DWORD type) {
  Ref<IDataProvider> provider;
  if (const Result created = CreateDataProviderObject(provider); Failed(created)) {
    return ResultToHResult(created);
  }
  Ref<IElementData> target;
  const HRESULT read = GetElementWait(*provider, target_id, kDelegateWait, target);
  // The target works on the caller's own bags, so what it writes to out reaches the caller
  // directly.
  return Failed(read) ? read : target->ExecuteAction(type, call.arguments, call.out);
}

HRESULT ElementBase::RequestFromService(IIpcConnection& connection, DWORD type,
                                        PropertyBag* arguments) {
  OptionalBag request;
  if (arguments) {
    // Both values go into the caller's bag, over anything under those keys, and the request is a
    // copy made afterwards.
    arguments->SetDword(key::Id, id());
    arguments->SetDword(key::Operation, type);
    request = *arguments;
  }
  OptionalBag reply;
  return connection.Call(channel::ElementActionRequest, request, reply);
}

HRESULT ElementBase::RunLocally(const ActionCall& call, DWORD type) {
  // This comes before the look at key::Action, or an element with an action id would run that
  // instead of showing its options.
  if (type == op::ShowOptions) return ShowOptions(call);
  // key::Action may hold a number, an action id for the dispatcher, or a text, the program that
  // Launch starts. Only op::Launch can get to Launch, since RunsLocally lets op::Fix in only with
  // a FixAction.
  const auto action_id = call.data.GetDword(type == op::Fix ? key::FixAction : key::Action);
  return action_id ? DispatchActionId(call, *action_id) : Launch(call);
}

// An element may have a program and a link. Then the link's result counts.
HRESULT ElementBase::Launch(const ActionCall& call) {
  // The order is the precedence: the first key that is present is opened, and later ones are not
  // looked at.
  constexpr std::pair<DWORD, LinkParameters> kLinks[] = {
      {key::Link, LinkParameters::kNone},
      {key::LinkWithLanguage, LinkParameters::kLanguage},
      {key::LinkWithParameters, LinkParameters::kAll},
  };
  // An element with neither program nor link succeeds without doing anything.
  HRESULT result = S_OK;
  if (const auto program = GetTextValue(call.data, key::Action); program && !program->empty()) {
    const Text arguments = GetStringItem(call.data, key::ProgramArguments).value_or(u"");
    result = LaunchProgram(call, *program, arguments);
  }
  for (const auto& [link_key, parameters] : kLinks) {
    if (const auto link = GetTextValue(call.data, link_key)) return OpenWebLink(*link, parameters);
  }
  return result;
}

void ElementBase::ReportActionError(DWORD type, HRESULT result) {
  trace::Error("action {} of element {} failed: {}", type, id(), trace::Code{result});
  RaiseErrorEvent({kElementErrorCode, ElementErrorSubCode(id(), type), result, ErrorFlags::kUrgent,
                   kComponent});
}

}  // namespace zv
