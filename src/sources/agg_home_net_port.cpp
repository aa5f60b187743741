#include "src/sources/agg_home_net_port.h"

#include "src/common/siblings.h"

namespace zv {
namespace {

constexpr DWORD kLastPort = 65535;

DWORD ReadPort(IHomeNetwork& network) {
  PropertyBag settings;
  if (Failed(network.GetSettings(settings))) return IHomeNetwork::kDefaultPort;
  return settings.GetDword(IHomeNetwork::kPortKey).value_or(IHomeNetwork::kDefaultPort);
}

}  // namespace

void AggHomeNetPort::Start() {
  port_ = Produce(u"HN_Port");
  Ref<IHomeNetwork> network;
  const Result created = CreateObjectFromModule(ModuleFolder::kInstallation, kHomeNetworkModule,
                                                kHomeNetworkClass, network);
  if (!network) ReportFailure(HResultBitsOf(created));
  port_->SetDword(network ? ReadPort(*network) : kNone);
  network_.Store(network);
  Source::Start();
}

HRESULT AggHomeNetPort::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  const auto network = network_.Load();
  if (!network) return kNotHandled;
  if (request.element == kFirewallWasReset) return network->FollowFirewallReset();
  if (!request.value) return E_FAIL;
  const DWORD port = *request.value;
  if (port == 0 || port > kLastPort) {
    trace::Error("{} is not a port", port);
    return E_INVALIDARG;
  }
  HRESULT result = E_OUTOFMEMORY;
  Update(/*fire=*/true, [&](Changes& changes) {
    result = network->SetSettings({{IHomeNetwork::kPortKey, port}});
    if (Succeeded(result)) changes.SetDword(port_, port);
  });
  return result;
}

}  // namespace zv
