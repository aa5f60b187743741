// The user's session and its windows. There is no window system here: a window is a number that is
// passed on. Any thread may call.
#pragma once

#include <locale>
#include <optional>

#include "platform/os/user.h"

namespace zv {

using WindowHandle = std::uint64_t;

inline constexpr WindowHandle kNoWindow = 0;
inline constexpr WindowHandle kDesktopWindow = 0x10010;

namespace os {

// A window is there when the value named by its class stands under "Windows" of the machine's key.
WindowHandle FindWindow(TextView class_name);
WindowHandle ActiveWindow();  // That of the class "Active".

// Lets that process, or without one any, bring its window to the front. Nothing forbids that here,
// so it only leaves a trace.
void AllowSetForegroundWindow(std::optional<DWORD> process_id);

// From XDG_SESSION_ID; 0 for a process outside any session.
DWORD CurrentSessionId();

// Whose desktop is shown: "ShellUser" of the machine's key, or else the installation's owner.
// Nothing while nobody is logged on, which the value says with 0xFFFFFFFF.
std::optional<UserId> ShellUser();

// The classic locale when the user's is not installed.
std::locale UserLocale();

}  // namespace os
}  // namespace zv
