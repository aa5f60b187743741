#include "platform/os/trace_provider.h"

#include "platform/os/registry.h"
#include "platform/os/trace.h"

namespace zv::trace {
namespace {

constexpr TextView kGlobalLoggerKey = u"SYSTEM\\CurrentControlSet\\Control\\Wmi\\GlobalLogger";
constexpr DWORD kMessageFlag = 1;

}  // namespace

void RegisterProvider(const Guid& control) {
  if (IsOn()) return;
  const os::RegKey logger(os::Hive::kLocalMachine, kGlobalLoggerKey);
  if (logger.GetDword(u"Start") != 1u) return;
  const Text braced = GuidToString(control);
  const os::RegKey provider = logger.Child(braced.substr(1, braced.size() - 2));
  if (provider.GetDword(u"Flags").value_or(0) & kMessageFlag) {
    SetLevel(LevelFromNumber(provider.GetDword(u"Level").value_or(0)));
  }
}

}  // namespace zv::trace
