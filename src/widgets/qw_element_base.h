// A widget whose content lies in a file of the current user. As it is, it serves the threat map and
// the site rating, whose files other parts of the suite write. Any thread may call.
#pragma once

#include "platform/kq/paths.h"
#include "src/widgets/widget_element.h"

namespace zv {

class QW_ElementBase : public WidgetElement {
 public:
  // The widgets' folder of the current user is found through `tokens`.
  QW_ElementBase(PropertyBag data, PathTokens& tokens, TextView folder_name, TextView file_name);

  // Makes the widget's folder.
  Result Initialize() override;

  // Reads the file each time. When that fails, so does the call, but `out` still gets the rest.
  HRESULT GetData(PropertyBag& out) override;

  HRESULT ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* out) override;

 protected:
  const Text& data_file() const { return data_file_; }

 private:
  HRESULT ForwardToAccountRecords(PropertyBag* arguments, OptionalBag* out);
  HRESULT StoreCurrentTime(OptionalBag* out);

  const std::optional<Text> widgets_folder_;
  const Text folder_name_;
  const Text file_name_;
  Text data_file_;  // Does not change after Initialize.
};

}  // namespace zv
