#include "platform/os/services.h"

#include "platform/os/registry.h"

namespace zv::os {
namespace {

constexpr TextView kState = u"State";
constexpr DWORD kStartDisabled = 4;

RegKey ServiceKey(TextView name) {
  return RegKey(Hive::kLocalMachine, u"SYSTEM\\CurrentControlSet\\Services").Child(name);
}

}  // namespace

std::optional<ServiceState> QueryService(TextView name) {
  const auto state = ServiceKey(name).GetDword(kState);
  return state ? std::optional(static_cast<ServiceState>(*state)) : std::nullopt;
}

HRESULT StartService(TextView name) {
  const RegKey service = ServiceKey(name);
  if (!service.Exists()) return E_NOT_FOUND;
  if (service.GetDword(u"Start") == kStartDisabled) return E_ACCESSDENIED;
  return service.Set(kState, static_cast<DWORD>(ServiceState::kRunning));
}

}  // namespace zv::os
