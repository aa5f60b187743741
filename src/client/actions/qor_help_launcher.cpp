/*
 * Finds the localized help file and opens it by one of two routes. A process of the system account
 * starts the viewer program as the shell's user; any other loads the viewer object into itself.
 * ShowHelp guards both, so a missing file, a failure or an exception ends as false and a trace
 * line.
 */
#include "src/client/actions/qor_help_launcher.h"

#include "platform/kq/error_report.h"
#include "platform/kq/module_manager.h"
#include "platform/kq/paths.h"
#include "platform/os/files.h"
#include "platform/os/machine.h"
#include "platform/os/process.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "sdk/suite/help_viewer.h"

namespace zv {
namespace {

constexpr TextView kServiceHostWindowClass = u"kqSvcHstWindow";

// The full path keeps a file of the same name in another folder from being picked up.
Text SystemFile(TextView name) { return AppendPath(os::GetSystemDirectoryPath(), name); }

bool IsLocalSystem() { return os::CurrentUser() == os::kSystemUser; }

// A help window that belonged to the system account would lend its rights to whoever sits there.
bool LaunchHelpAsShellUser(int topic, TextView file) {
  os::Launch viewer{.program = SystemFile(kHelpViewerProgram), .user = os::ShellUser()};
  // Without a shell user no help is shown, rather than starting the viewer under the system
  // account.
  if (!viewer.user) return false;
  if (topic != 0) viewer.arguments.push_back(Concat(kHelpTopicSwitch, topic));
  viewer.arguments.push_back(FromUtf8(os::NativePath(file)));
  return Succeeded(os::Process().Start(viewer));
}

bool ShowHelpInThisProcess(WindowHandle owner, int topic, TextView file) {
  Ref<IHelpViewer> viewer;
  // The result is not needed: a failure leaves the reference empty, which the return line tests.
  GetModuleManager().CreateObject(SystemFile(kHelpViewerModule), kHelpViewerClass, viewer);
  if (owner == kNoWindow) owner = os::FindWindow(kServiceHostWindowClass);
  return viewer && (viewer->ShowTopic(owner, file, topic) || viewer->ShowContents(owner, file));
}

}  // namespace

bool QorHelpLauncher::ShowHelp(WindowHandle owner, int topic) const {
  const bool shown = Guarded(false, [&] {
    const auto file = FindHelpFile();
    if (!file) return false;
    return IsLocalSystem() ? LaunchHelpAsShellUser(topic, *file)
                           : ShowHelpInThisProcess(owner, topic, *file);
  });
  if (!shown) trace::Error("cannot show help topic {}", topic);
  return shown;
}

std::optional<Text> QorHelpLauncher::FindHelpFile() const {
  const auto folder = ExpandPathToken(u"%HELPDIR%");
  if (!folder) return std::nullopt;
  // A name given to the constructor is the only one tried; the two default names below are not a
  // fallback for it.
  if (!file_name_.empty()) return FindLocalizedFile(*folder, file_name_);
  const auto file = FindLocalizedFile(*folder, u"QorHelp.chm");
  return file ? file : FindLocalizedFile(*folder, u"TRTHelp.chm");
}

}  // namespace zv
