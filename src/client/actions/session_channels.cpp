// The actions that ask the session's message centre, options window or scanless window to appear.
// A peer that does not run fails the action at once.
#include "platform/kq/result.h"
#include "sdk/suite/ui_requests.h"
#include "sdk/zvDataPr/keys.h"
#include "src/client/element_base.h"
#include "src/client/service_comm_helper.h"
#include "src/common/bag_text.h"

namespace zv {
namespace {

HRESULT ConnectInSession(ServiceCommHelper& peer, TextView prefix) {
  return peer.Connect(ui::SessionChannelName(prefix, os::CurrentSessionId()));
}

// Gives the peer the right to bring its window to the front, and then the request.
HRESULT ShowInFront(ServiceCommHelper& peer, const Guid& command, const OptionalBag& request) {
  OptionalBag reply;
  ZV_RETURN_IF_FAILED(peer.SendCommand(std::nullopt, ui::GetProcessIdRequest, reply));
  const auto process_id = reply ? reply->GetDword(ui::kProcessIdKey) : std::nullopt;
  if (!process_id) return E_FAIL;
  os::AllowSetForegroundWindow(process_id);
  return peer.SendCommand(request, command, reply);
}

HRESULT AskMessageCenter(const OptionalBag& request) {
  ServiceCommHelper peer;
  const HRESULT connected = ConnectInSession(peer, ui::kMessageCenterChannel);
  return Failed(connected) ? connected : ShowInFront(peer, ui::ShowMessageCenterRequest, request);
}

Value OptionsPage(const ActionCall& call) {
  if (call.arguments) {
    if (auto name = GetTextValue(*call.arguments, action::argument::Subject)) {
      return StringObject{std::move(*name)};
    }
  }
  const DWORD own_page = call.data.GetDword(key::UiKind).value_or(0);
  return call.Argument<DWORD>(action::argument::Subject).value_or(own_page);
}

}  // namespace

HRESULT ElementBase::ShowMessageCenter(const ActionCall& call) {
  return AskMessageCenter(call.arguments ? OptionalBag(*call.arguments) : std::nullopt);
}

HRESULT ElementBase::ShowMessageCenterCategory(const ActionCall& /*call*/, const Guid& category) {
  return AskMessageCenter(
      PropertyBag{{ui::kSubjectKey, StringObject{Concat(u"/catid ", GuidToString(category))}}});
}

HRESULT ElementBase::ShowOptions(const ActionCall& call) {
  ServiceCommHelper peer;
  if (Failed(ConnectInSession(peer, ui::kOptionsChannel))) return E_FAIL;
  return ShowInFront(peer, ui::ShowOptionsRequest,
                     PropertyBag{{ui::kSubjectKey, OptionsPage(call)}});
}

HRESULT ElementBase::ShowScanless(const ActionCall& /*call*/) {
  ServiceCommHelper peer;
  if (Failed(ConnectInSession(peer, ui::kScanlessChannel))) return E_FAIL;
  OptionalBag reply;
  return peer.SendCommand(std::nullopt, ui::ShowScanlessRequest, reply);
}

}  // namespace zv
