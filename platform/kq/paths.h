// The folders and files of the installation, by name. Any thread may call.
#pragma once

#include <optional>

#include "platform/os/guid.h"
#include "platform/os/key_tree.h"
#include "platform/os/types.h"

namespace zv {

// The longest path, in characters, that the suite's modules accept.
inline constexpr std::size_t kMaxPath = 260;

// Under HKEY_LOCAL_MACHINE. Each value of the first adds a path token or replaces a built-in one;
// each value of the second is named by a component's GUID and holds its path. Both may use tokens.
inline constexpr TextView kPathTokenKey = u"SOFTWARE\\Zovalis\\Paths";
inline constexpr TextView kComponentPathKey = u"SOFTWARE\\Zovalis\\Components";

// Replaces every %TOKEN% in the text; nothing when one is unknown. Built in are INSTALLDIR,
// SHAREDDIR, MUIDIR, BRANDINGDIR, HELPDIR, KQDATA, KQSETDB and APPDATA.
std::optional<Text> ExpandPathToken(TextView text);

// The same for work that expands several texts at once: an object reads the registered tokens on
// its first expansion and keeps them, so it sees no later change. Used by one thread at a time.
class PathTokens {
 public:
  std::optional<Text> Expand(TextView text);

 private:
  std::optional<os::KeyContents> registered_;
};

std::optional<Text> ExpandInstallDir();
std::optional<Text> GetSharedModuleDirectory();
std::optional<Text> GetDirectoryByGuid(const Guid& component);

// The product's own key under HKEY_LOCAL_MACHINE.
TextView GetProductRegistryKey();

// folder\<language>\name for the user's language, or else for English.
std::optional<Text> FindLocalizedFile(TextView folder, TextView name);

}  // namespace zv
