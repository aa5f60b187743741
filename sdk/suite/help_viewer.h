// The system's help viewer, as a module for the calling process and as a program of its own. Both
// lie in the system folder.
#pragma once

#include "platform/kq/interface.h"
#include "platform/os/desktop.h"

namespace zv {

inline constexpr TextView kHelpViewerModule = u"HtmlHelp.dll";

// hh.exe [-mapidTOPIC] FILE
inline constexpr TextView kHelpViewerProgram = u"hh.exe";
inline constexpr TextView kHelpTopicSwitch = u"-mapid";

class IHelpViewer : public IObject {
 public:
  static constexpr Guid kIid = "{7E41C9D3-52A6-4B8F-8D17-C3F09A6B25E4}"_guid;

  // Each returns at once, and tells whether there was something to show.
  virtual bool ShowTopic(WindowHandle owner, TextView file, int topic) = 0;
  virtual bool ShowContents(WindowHandle owner, TextView file) = 0;
};

inline constexpr Guid kHelpViewerClass = IHelpViewer::kIid;

}  // namespace zv
