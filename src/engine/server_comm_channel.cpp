// ServerComm's side of the element channel.
#include "platform/kq/error_event.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/channel.h"
#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/keys.h"
#include "src/common/element_error.h"
#include "src/common/permissions.h"
#include "src/common/siblings.h"
#include "src/engine/server_comm.h"

namespace zv {
namespace {

constexpr TextView kComponent = u"{6A21B7F2-7DDA-471a-9CF7-B5935A39DD89}";

// Each comes before the elements that combine it.
constexpr DWORD kDateElements[] = {
    id::DefsDate,      id::DefsLastEffective,   id::QuickScanDate,  id::FSSDate,
    id::ScanHealth,    id::BU_BackupConfigured, id::TU_WindowsTemp, id::TU_IETemp,
    id::TU_IEHist,     id::TU_DiskDefrag,       id::TU_RegClean,    id::ProtectionGroup,
    id::PhishingGroup, id::BackupGroup,         id::TuneUpGroup,    id::Overall,
};

// Sends the pushes that wait, in the order in which they were queued.
class ElementUpdateItem final : public IWorkItem {
 public:
  explicit ElementUpdateItem(Ref<IServerChannel> channel) : channel_(std::move(channel)) {}

  void Run(const os::Event& stop) override {
    if (stop.IsSet()) return;
    const HRESULT sent = channel_->Flush();
    if (Failed(sent)) trace::Error("cannot push a change: {}", trace::Code{sent});
  }

 private:
  const Ref<IServerChannel> channel_;
};

bool StandardUserMay(const ElementImpl& element, std::optional<DWORD> operation) {
  PropertyBag snapshot;
  return operation && Succeeded(element.GetData(snapshot, user_class::Standard)) &&
         IsPermitted(snapshot, *operation);
}

void ReportElementError(DWORD sub_code, HRESULT result) {
  RaiseErrorEvent({kElementErrorCode, sub_code, result, ErrorFlags::kUrgent, kComponent});
}

}  // namespace

HRESULT ServerComm::Connect() {
  Ref<IIpc> ipc;
  if (Failed(Reported(HResultBitsOf(CreateIpcObject(ipc))))) return E_FAIL;
  Ref<IServerChannel> server;
  if (const HRESULT created = Reported(ipc->CreateServer(channel::kName, server));
      Failed(created)) {
    return created;
  }
  if (!server) return Reported(E_FAIL);
  channel_.Store(server);
  for (const Guid& message : {channel::GetElementDirectoryRequest, channel::GetElementsRequest,
                              channel::ElementActionRequest, channel::RefreshElementsRequest}) {
    Reported(server->RegisterHandler(message, this));
  }
  return Reported(server->Start());
}

void ServerComm::Disconnect() {
  if (const auto server = channel_.Take()) server->Close();
}

// Takes its place among the pushes under the element's data lock, so that a client gets an
// element's pushes in the order of its data; a client that falls behind gets the newest push of
// each element. A push that a request causes leaves after that request's answer, from its thread;
// any other is sent by the pool, so that no thread that produces a change waits on a socket.
void ServerComm::PublishElementData(const PropertyBag& data) {
  Ref<IServerChannel> server = channel_.Load();
  if (stopping_ || !server) return;
  const auto* element = data.Find<PropertyBag>(channel::kDataKey);
  const DWORD id = element ? element->GetDword(key::Id).value_or(0) : 0;
  const HRESULT queued = Guarded(E_OUTOFMEMORY, [&] {
    const HRESULT placed = server->Queue(channel::ElementChangedNotification, Concat(id), data);
    if (placed != S_FALSE) return placed;
    return pool_.QueueItem(std::make_unique<ElementUpdateItem>(std::move(server)));
  });
  if (Failed(queued)) trace::Error("cannot push a change: {}", trace::Code{queued});
}

HRESULT ServerComm::OnMessage(const Guid& message, const Peer& peer, const OptionalBag& request,
                              OptionalBag& reply) {
  if (stopping_) return E_FAIL;
  return Guarded(E_OUTOFMEMORY, [&] {
    if (message == channel::ElementActionRequest) {
      return ApplyElementRequest(peer, request.value_or(PropertyBag()));
    }
    if (message == channel::GetElementsRequest) {
      reply = ReadElements(peer, request.value_or(PropertyBag()));
      return S_OK;
    }
    if (message == channel::GetElementDirectoryRequest) {
      const PropertyBag* directory = GetElementDirectory();
      reply = directory ? *directory : PropertyBag();
      return directory ? S_OK : E_FAIL;
    }
    if (message == channel::RefreshElementsRequest) {
      RefreshDateElements();
      return S_OK;
    }
    trace::Warning("unknown request {}", message);
    return E_FAIL;
  });
}

PropertyBag ServerComm::ReadElements(const Peer& peer, const PropertyBag& request) {
  const DWORD stated = request.GetDword(channel::kUserClassKey).value_or(user_class::FullRights);
  const DWORD granted = peer.full_rights ? stated : user_class::Standard;
  PropertyBag reply;
  reply.Reserve(request.size());
  for (const auto& [id, unused] : request.entries()) {
    if (id == channel::kUserClassKey) continue;
    const Ref<ElementImpl> element = GetEnabledElement(id);
    PropertyBag data;
    if (element && Succeeded(element->GetData(data, granted))) reply.Set(id, std::move(data));
  }
  return reply;
}

HRESULT ServerComm::ApplyElementRequest(const Peer& peer, PropertyBag request) {
  const Request asked{request};
  const Ref<ElementImpl> element = asked.element ? GetEnabledElement(*asked.element) : nullptr;
  if (!element) {
    trace::Error("a request for element {}, which is not served", asked.element.value_or(0));
    return E_FAIL;
  }
  if (!peer.full_rights && !StandardUserMay(*element, asked.operation)) {
    trace::Warning("user {} may not do that to element {}", peer.user, element->id());
    return E_ACCESSDENIED;
  }
  const HRESULT result = Guarded(E_OUTOFMEMORY, [&] { return element->ApplyRequest(request); });
  if (Failed(result) && asked.operation) {
    ReportElementError(ElementErrorSubCode(element->id(), *asked.operation), result);
  }
  return result;
}

void ServerComm::RefreshDateElements() {
  for (const DWORD id : kDateElements) {
    if (const Ref<ElementImpl> element = GetEnabledElement(id)) element->Refresh();
  }
}

}  // namespace zv
