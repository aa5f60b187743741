// The actions that reach the main user interface as global events.
#include "platform/kq/result.h"
#include "sdk/suite/global_events.h"
#include "sdk/suite/ui_requests.h"
#include "src/client/element_base.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

// A success may come without a sender.
HRESULT GetEventSender(Ref<IGlobalEventSender>& out) {
  Ref<IGlobalEvents> events;
  // Every function here that sends an event gets its sender this way, and each tests the reference
  // after the result.
  const Result created = CreateGlobalEventObject(events);
  if (Failed(created)) return ResultToHResult(created);
  return events ? events->GetSender(out) : S_OK;
}

// The bag is taken by value, so adding the session changes no bag of the caller.
HRESULT PostUiCommandEvent(PropertyBag data) {
  Ref<IGlobalEventSender> sender;
  ZV_RETURN_IF_FAILED(GetEventSender(sender));
  if (!sender) return E_POINTER;
  data.SetDword(ui::command_key::Session, os::CurrentSessionId());
  // The flag asks for an answer, and the reply is read only after Send has succeeded.
  GlobalEvent event{ui::UiCommandEvent, GlobalEvent::kAwaited, std::move(data)};
  ZV_RETURN_IF_FAILED(sender->Send(event));
  // No reply, a reply without the key and a false all count as not accepted, and give
  // E_NOINTERFACE.
  const bool accepted = event.reply && event.reply->Get<bool>(ui::command_key::Accepted) == true;
  return accepted ? S_OK : E_NOINTERFACE;
}

HRESULT PostUiCommand(const ActionCall& call, ObjectList commands) {
  // PostGivenUiCommand turns a missing argument into an empty list, so that case is refused here
  // as well, before anything is sent.
  if (commands.empty()) return E_INVALIDARG;
  // A window that is absent and one given as kNoWindow are treated alike: the desktop becomes the
  // parent.
  const WindowHandle given = call.GivenWindow().value_or(kNoWindow);
  return PostUiCommandEvent({{ui::command_key::Parent, given != kNoWindow ? given : kDesktopWindow},
                             {ui::command_key::List, std::move(commands)}});
}

// A single command travels as a list of one, in the same form as the lists a caller passes to
// PostGivenUiCommand.
ObjectList OneCommand(DWORD code, PropertyBag arguments) {
  return {PropertyBag{{ui::command_key::Code, code},
                      {ui::command_key::Arguments, std::move(arguments)}}};
}

}  // namespace

HRESULT ElementBase::PostScanSwitchCommand(const ActionCall& call, TextView scan_switch) {
  const PropertyBag arguments{{ui::command_key::ScanSwitch, StringObject{Text(scan_switch)}}};
  return PostUiCommand(call, OneCommand(ui::kScanCommand, arguments));
}

HRESULT ElementBase::PostUiCommandCode(const ActionCall& call, DWORD code) {
  return PostUiCommand(call, OneCommand(code, {}));
}

HRESULT ElementBase::PostGivenUiCommand(const ActionCall& call) {
  return PostUiCommand(call,
                       call.Argument<ObjectList>(action::argument::Subject).value_or(ObjectList()));
}

// This is a separate event, not a UI command: no acceptance is checked, and the parent is sent
// only if the caller gave one. A null switch leaves its key out.
HRESULT ElementBase::PostCommandSwitchEvent(const ActionCall& call,
                                            const char16_t* command_switch) {
  GlobalEvent event{ui::CommandSwitchEvent};
  event.data.SetDword(ui::switch_key::Session, os::CurrentSessionId());
  if (const auto parent = call.GivenWindow()) event.data.Set(ui::switch_key::Parent, *parent);
  if (command_switch) event.data.Set(ui::switch_key::Switch, Text(command_switch));

  Ref<IGlobalEventSender> sender;
  if (Failed(GetEventSender(sender))) return E_FAIL;
  if (!sender) return E_POINTER;
  // A caller that does not wait gets the result of the posting alone, and its out bag stays as it
  // was.
  if (!call.WantsToWait()) return sender->Post(event);

  event.flags = GlobalEvent::kAwaited;
  const HRESULT sent = sender->Send(event);
  // The event's result is stored only if the caller supplied a bag inside out; none is created for
  // it.
  if (Succeeded(sent) && call.out && *call.out) {
    (*call.out)->Set(action::kSwitchResultKey, event.result);
  }
  return sent;
}

}  // namespace zv
