/*
 * Answers questions about the desktop from the machine's registry key, the environment and the
 * installation's owner. It keeps no state of its own, and a missing value turns into a fallback
 * such as kNoWindow, session 0 or the owner.
 */
#include "platform/os/desktop.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/os/installation.h"
#include "platform/os/machine.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv::os {
namespace {

constexpr UserId kNobodyLoggedOn = 0xFFFFFFFF;

RegKey MachineKey() { return {Hive::kLocalMachine, kMachineKey}; }

}  // namespace

WindowHandle FindWindow(TextView class_name) {
  return MachineKey().Child(u"Windows").GetDword(class_name).value_or(kNoWindow);
}

WindowHandle ActiveWindow() { return FindWindow(u"Active"); }

void AllowSetForegroundWindow(std::optional<DWORD> process_id) {
  trace::Info("the foreground is open to process {}",
              process_id ? std::to_string(*process_id) : "*");
}

DWORD CurrentSessionId() {
  const char* session = std::getenv("XDG_SESSION_ID");
  return ParseNumber<DWORD>(FromUtf8(session ? session : "")).value_or(0);
}

std::optional<UserId> ShellUser() {
  const std::optional<UserId> user = MachineKey().GetDword(u"ShellUser");
  // Tested before the fallback: a missing value is unequal to the marker and goes on to the owner,
  // while the marker itself must end here.
  if (user == kNobodyLoggedOn) return std::nullopt;
  return user ? user : InstallationOwner();
}

std::locale UserLocale() {
  try {
    return std::locale("");
  } catch (const std::runtime_error&) {
    return std::locale::classic();
  }
}

}  // namespace zv::os
