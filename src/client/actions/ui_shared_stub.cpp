#include "src/client/actions/ui_shared_stub.h"

#include "platform/kq/error_report.h"
#include "platform/kq/paths.h"
#include "platform/kq/result.h"
#include "platform/os/named_object.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"
#include "platform/os/trace.h"
#include "src/client/actions/guid_text.h"
#include "src/common/polling.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

struct Retries {
  int count;
  Duration pause;
};

constexpr Retries kUsualRetries{24, 5000ms};
constexpr Retries kInstallRetries{45, 1000ms};
constexpr Retries kReadyChecks{100, 100ms};

template <class Attempt>
bool Retry(Retries retries, const Attempt& attempt) {
  return attempt() || Poll(retries.pause, retries.pause * (retries.count - 1), nullptr, attempt) ==
                          Polled::kDone;
}

HRESULT OpenMainUiChannel(Ref<IClientChannel>& channel) {
  const DWORD session = os::CurrentSessionId();
  const auto is_ready = [name = ui::ReadyMutexName(session)] {
    return !os::NamedObject::Exists(name, os::NamedObject::Scope::kUser);
  };
  if (!Retry(kReadyChecks, is_ready)) trace::Warning("the main user interface is slow to start");

  Ref<IIpc> ipc;
  if (Failed(CreateIpcObject(ipc)) || !ipc) return E_FAIL;
  HRESULT opened = E_FAIL;
  Retry(os::HasCommandLineSwitch(u"install") ? kInstallRetries : kUsualRetries, [&] {
    opened = ipc->OpenChannel(ui::MainChannelName(session), channel);
    if (Succeeded(opened) && !channel) opened = E_POINTER;
    return Succeeded(opened);
  });
  return opened;
}

void FillRequest(PropertyBag& request, WindowHandle parent, DWORD mode, const Guid& panel) {
  if (mode != ui::kDefaultPanelMode && !request.Contains(ui::panel_key::Mode)) {
    request.SetDword(ui::panel_key::Mode, mode);
  }
  if (parent != kNoWindow && !request.Contains(ui::panel_key::Parent)) {
    request.Set(ui::panel_key::Parent, static_cast<std::int32_t>(parent));
  }
  request.Set(ui::panel_key::Panel, panel);
  if (panel == ui::kMainPanel || panel == ui::kOtherMainPanel) {
    request.SetDword(ui::panel_key::IsMainWindow, 1);
  }
}

}  // namespace

HRESULT ShowPanel(WindowHandle parent, DWORD mode, PropertyBag* request, const Guid& panel) {
  const HRESULT result = Guarded(E_UNEXPECTED, [&] {
    os::AllowSetForegroundWindow(std::nullopt);
    Ref<IClientChannel> channel;
    ZV_RETURN_IF_FAILED(OpenMainUiChannel(channel));

    PropertyBag own_request;
    PropertyBag& bag = request ? *request : own_request;
    FillRequest(bag, parent, mode, panel);
    OptionalBag reply;
    const HRESULT sent = channel->Call(ui::ShowPanelRequest, bag, reply);
    return Failed(sent) ? sent : S_OK;
  });
  if (Failed(result)) trace::Error("cannot show panel {}: {}", panel, trace::Code{result});
  return result;
}

Guid GetMainUIGuid() {
  return Guarded(ui::kMainPanel, [] {
    const os::RegKey product(os::Hive::kLocalMachine, GetProductRegistryKey());
    const Text registered = product.Child(u"TPC").GetText(u"MainUI").value_or(u"");
    return ParseGuidText(registered).value_or(ui::kMainPanel);
  });
}

}  // namespace zv
