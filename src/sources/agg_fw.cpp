#include "src/sources/agg_fw.h"

#include "sdk/suite/firewall.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

struct Option {
  DWORD element;
  DWORD number;
  TextView event;
};

constexpr Option kOptions[] = {
    {id::FW, firewall::kSwitchOption, u"FW"},
    {id::OBD, 8, u"OBD"},
    {id::FWReset, 24, u"FWReset"},
    {id::FWAutoCreate, 1, u"FWAutoCreate"},
    {id::FWCompMon, 16, u"FWCompMon"},
    {id::FWLaunchMon, 15, u"FWLaunchMon"},
    {id::FW_SPI, 10, u"FW_SPI"},
    {id::FWStealth, 11, u"FWStealth"},
    {id::FWUncommon, 12, u"FWUncommon"},
    {id::FWAdvanced, 0, u"FWAdvanced"},
    {id::FWCommandLine, 17, u"FWCommandLine"},
    {id::FWWindowsMessage, 18, u"FWWindowsMessage"},
    {id::FWCodeInjection, 19, u"FWCodeInjection"},
    {id::FWDirectAccess, 20, u"FWDirectAccess"},
    {id::FWActiveDesktop, 21, u"FWActiveDesktop"},
    {id::Scan_LowRiskResponse, 6, {}},  // That element shows a value of the settings store.
    {id::FWNetworkClass, 7, u"FWNetworkClass"},
    {id::IDS_Alerts, 2, u"IDS_Alerts"},
    {id::FWKeyLogger, 22, u"FWKeyLogger"},
    {id::FWCOMControl, 33, u"FWCOMControl"},
    {id::FWNATTraversal, 36, u"FWNATTraversal"},
};

}  // namespace

void AggFW::Start() {
  for (const Option& option : kOptions) {
    if (!option.event.empty()) events_[option.number] = Produce(option.event);
  }
  error_ = Produce(MakeErrorName(id()));
  Connect(nullptr, kMaxTries, /*fire=*/false);
  Source::Start();
}

void AggFW::Disconnect() {
  const std::lock_guard lock(connect_mutex_);
  CloseEndpoint();
}

Ref<IClientChannel> AggFW::Connect(const Ref<IClientChannel>& lost, int max_tries, bool fire) {
  std::unique_lock lock(connect_mutex_);
  if (auto replaced = endpoint_.Load(); replaced && replaced != lost) return replaced;
  CloseEndpoint();
  HRESULT result = E_FAIL;
  const auto attempt = [&] {
    result = OpenEndpoint();
    return Succeeded(result) ? Attempt::kConnected : Attempt::kRetry;
  };
  ConnectWithRetries(attempt, max_tries);
  auto endpoint = endpoint_.Load();
  lock.unlock();

  if (!endpoint) ReportFailure(result);
  Update(fire, [&](Changes& changes) {
    OptionalBag settings;
    if (!endpoint) {
      changes.SetDword(error_, result);
      UpdateValues({}, changes);
    } else if (Succeeded(endpoint->Call(firewall::kSettingsRequest, std::nullopt, settings)) &&
               settings) {
      UpdateValues(*settings, changes);
    }
  });
  return endpoint;
}

HRESULT AggFW::OpenEndpoint() {
  Ref<IIpc> ipc;
  Ref<IClientChannel> endpoint;
  const Result created = CreateIpcObject(ipc);
  if (Failed(created)) return ResultToHResultNoTrace(created);  // Connect reports it.
  HRESULT result = ipc->OpenChannel(firewall::kChannel, endpoint);
  if (Succeeded(result)) result = endpoint->RegisterHandler(firewall::kSettingsNotification, this);
  if (Succeeded(result)) endpoint_.Store(endpoint);
  return result;
}

void AggFW::CloseEndpoint() {
  if (const auto endpoint = endpoint_.Take()) endpoint->Close();
}

void AggFW::UpdateValues(const PropertyBag& settings, Changes& changes) {
  for (const auto& [option, event] : events_) {
    auto value = settings.GetDword(option);
    if (option == firewall::kSwitchOption && value && *value != 1) value = 0;
    changes.SetDword(event, value.value_or(kNone));
  }
}

HRESULT AggFW::OnMessage(const Guid& message, const Peer& /*peer*/, const OptionalBag& settings,
                         OptionalBag& /*reply*/) {
  if (message != firewall::kSettingsNotification) return S_OK;
  if (!settings) {
    ReportFailure(S_OK);
    return E_FAIL;
  }
  Update(/*fire=*/true, [&](Changes& changes) { UpdateValues(*settings, changes); });
  return S_OK;
}

HRESULT AggFW::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (!request.IsWrite()) return kNotHandled;
  if (request.operation == op::Fix) return SetOption(firewall::kSwitchOption, 1);
  const auto* option = std::ranges::find(kOptions, *request.element, &Option::element);
  return option == std::end(kOptions) ? kNotHandled : SetOption(option->number, *request.value);
}

// Only a call shows that the service has been restarted, so a call that finds it gone is repeated.
HRESULT AggFW::SetOption(DWORD option, DWORD value) {
  const PropertyBag change{{option, value}};
  auto endpoint = endpoint_.Load();
  const HRESULT sent = endpoint ? Send(*endpoint, change) : E_BROKEN_PIPE;
  if (sent != E_BROKEN_PIPE) return sent;
  endpoint = Connect(endpoint, /*max_tries=*/1, /*fire=*/true);
  return endpoint ? Send(*endpoint, change) : E_FAIL;
}

// The call is inside Update, or its reply could overwrite the push of a later change.
HRESULT AggFW::Send(IClientChannel& endpoint, const PropertyBag& change) {
  HRESULT result = E_OUTOFMEMORY;
  Update(/*fire=*/true, [&](Changes& changes) {
    OptionalBag settings;
    result = endpoint.Call(firewall::kSettingsRequest, change, settings);
    if (result == E_BROKEN_PIPE) return;  // Reconnecting tells whether the values are gone.
    UpdateValues(Succeeded(result) && settings ? *settings : PropertyBag(), changes);
  });
  return result;
}

}  // namespace zv
