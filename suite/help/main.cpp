// hh.exe: the help viewer as a program.
#include "sdk/suite/help_viewer.h"
#include "suite/help/viewer.h"

int main(int argc, char** argv) {
  using namespace zv;
  if (argc < 2) return 2;
  const Text first = FromUtf8(argv[1]);
  const Text file = FromUtf8(argv[argc - 1]);
  std::optional<int> topic;
  if (first.starts_with(kHelpTopicSwitch)) {
    topic = ParseNumber<int>(first.substr(kHelpTopicSwitch.size()));
  }
  if (topic && suite::ShowHelpPage(file, *topic)) return 0;
  return suite::ShowHelpPage(file, suite::kHelpContents) ? 0 : 1;
}
