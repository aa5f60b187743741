// Opens a topic of the product's help, on the caller's thread and without waiting for the reader.
#pragma once

#include "platform/os/desktop.h"

namespace zv {

class QorHelpLauncher {
 public:
  // Without a name, the product's own help file.
  explicit QorHelpLauncher(Text file_name = {}) : file_name_(std::move(file_name)) {}

  // Shows the table of contents when the file lacks the topic. False when nothing is shown. It
  // never throws.
  bool ShowHelp(WindowHandle owner, int topic) const;

 private:
  std::optional<Text> FindHelpFile() const;

  Text file_name_;
};

}  // namespace zv
