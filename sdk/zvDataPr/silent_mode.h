// How a detecting component reports to silent mode, and how silent mode announces its changes.
#pragma once

#include "platform/os/guid.h"

namespace zv {

// The keys of a report to SilentModeAuto or GamerModeAuto. A report without key::Value carries
// signed changes of the counts; the element's data has the counts under the same keys.
namespace detection_key {

inline constexpr DWORD FullScreen = 2001;
inline constexpr DWORD DiskBurn = 2002;
inline constexpr DWORD ProgramLaunch = 2003;
inline constexpr DWORD ProgramRecording = 2004;
inline constexpr DWORD LaunchText = 2006;
inline constexpr DWORD FullScreenText = 2007;
inline constexpr DWORD FullScreenDetail = 2008;

}  // namespace detection_key

// A global event, posted for every report and every manual switch.
struct SilentModeEvent {
  static constexpr Guid kId = "{741F1DCD-1155-4A02-9ED7-440D25C91E45}"_guid;

  // The keys of its data. A text is there only when the report had one.
  enum Key : DWORD {
    kElement,
    kNotify,
    kTrigger,
    kRising,
    kLaunchText,
    kFullScreenText,
    kFullScreenDetail,
  };

  enum class Trigger : DWORD {
    kAutomaticSet,
    kFullScreen,
    kProgramLaunch,
    kProgramRecording,
    kDiskBurn,
    kManualSet,
  };

  bool notify = false;
  Trigger trigger = Trigger::kAutomaticSet;
  bool rising = false;  // The count went up, or the mode was switched on.
  Text launch_text;
  Text full_screen_text;
  Text full_screen_detail;
};

}  // namespace zv
