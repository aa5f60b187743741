// HtmlHelp.dll: the help viewer inside the calling process.
#include "platform/kq/class_factory.h"
#include "sdk/suite/help_viewer.h"
#include "suite/help/viewer.h"

namespace zv::suite {
namespace {

class HelpViewer final : public Object<IHelpViewer> {
 public:
  bool ShowTopic(WindowHandle /*owner*/, TextView file, int topic) override {
    return ShowHelpPage(file, topic);
  }
  bool ShowContents(WindowHandle /*owner*/, TextView file) override {
    return ShowHelpPage(file, kHelpContents);
  }
};

constexpr ClassEntry kClasses[] = {{kHelpViewerClass, MakeFactory<HelpViewer>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
