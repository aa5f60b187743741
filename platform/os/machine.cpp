#include "platform/os/machine.h"

#include <algorithm>
#include <cstdlib>

#include "platform/os/installation.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace zv::os {
namespace {

DWORD Fact(TextView name, DWORD otherwise) {
  return RegKey(Hive::kLocalMachine, kMachineKey).GetDword(name).value_or(otherwise);
}

}  // namespace

bool IsSafeMode() { return Fact(u"SafeMode", 0) != 0; }
DWORD OsGeneration() { return Fact(u"OsGeneration", 1); }
DWORD OsKind() { return Fact(u"OsKind", 0); }

Text GetSystemDirectoryPath() { return ProgramFolder(); }

std::vector<Text> UiLanguages() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* locale = std::getenv(variable);
    if (!locale || !*locale) continue;
    Text tag = FromUtf8(locale);
    tag = tag.substr(0, tag.find_first_of(u".@/\\"));
    std::ranges::replace(tag, u'_', u'-');
    return {tag, tag.substr(0, tag.find(u'-'))};
  }
  return {};
}

}  // namespace zv::os
