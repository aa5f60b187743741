/*
 * Derives the installation's paths from Root, which reads ZV_ROOT anew on each call; SetRoot
 * therefore works by changing that variable, and programs started later inherit it. Rights follow
 * from who owns the root folder on disk.
 */
#include "platform/os/installation.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "platform/os/files.h"
#include "platform/os/text.h"

namespace zv::os {
namespace {

constexpr char kRootVariable[] = "ZV_ROOT";

std::atomic<std::uint64_t> g_root_generation = 0;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::filesystem::path Absolute(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored);
}

// Falls back from HOME to the effective user's entry in the password database, and to "/" when
// that lookup finds nothing.
std::string HomeFolder() {
  if (std::string home = Variable("HOME"); !home.empty()) return home;
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer;
  getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
  return found ? found->pw_dir : "/";
}

Text XdgFolder(const char* variable, const char* below_home) {
  std::string base = Variable(variable);
  // A relative path counts as unset, as the XDG base directory rules ask.
  if (!base.starts_with('/')) base = HomeFolder() + below_home;
  return FromUtf8(base + "/zvDataPr");
}

constexpr TextView kRunFolder = u"run";
constexpr TextView kUsersFolder = u"users";
constexpr TextView kErrorEventLog = u"error-events.log";

Text RunFolder() { return AppendPath(Root(), kRunFolder); }
Text UsersFolder() { return AppendPath(RunFolder(), kUsersFolder); }

Text AsFileName(TextView name) {
  std::string escaped;
  for (const char c : ToUtf8(name)) {
    // "%" is escaped too, so that two different names cannot end up the same. A dot is escaped
    // only in front, which is enough to rule out "." and "..": "../a" becomes "%2E.%2Fa".
    const bool special =
        c == '/' || c == '\\' || c == '%' || c == 0 || (c == '.' && escaped.empty());
    escaped += special ? fmt::format("%{:02X}", int{c}) : std::string(1, c);
  }
  return FromUtf8(escaped);
}

}  // namespace

Text Root() {
  const std::string chosen = Variable(kRootVariable);
  return chosen.empty() ? XdgFolder("XDG_STATE_HOME", "/.local/state") : FromUtf8(chosen);
}

void SetRoot(TextView folder) {
  // Made absolute, so that a program started in another working directory finds the same root.
  // setenv must not run while another thread reads the environment.
  setenv(kRootVariable, Absolute(NativePath(folder)).c_str(), 1);
  ++g_root_generation;
}

std::uint64_t RootGeneration() { return g_root_generation; }

HRESULT CreateRootFolders(FolderRefusal* refusal) {
  FolderRefusal unused;
  // The root comes first, because CreateTrustedFolders has to open its base and does not make it.
  if (const HRESULT made = CreateDirectoryPath(Root(), Sharing::kReadable); Failed(made)) {
    return made;
  }
  const HRESULT trusted = CreateTrustedFolders(Root(), AppendPath(kRunFolder, kUsersFolder),
                                               Sharing::kEveryone, refusal ? *refusal : unused);
  if (Failed(trusted)) return trusted;
  // Appending nothing creates the log if it is missing and sets its mode, leaving its lines alone.
  return AppendToFile(ErrorEventLog(), {}, Sharing::kReadable);
}

std::optional<UserId> InstallationOwner() {
  struct stat root {};
  if (stat(NativePath(Root()).c_str(), &root) != 0) return std::nullopt;
  return root.st_uid;
}

// False for every user while the root cannot be examined, since an empty optional equals no
// number.
bool OwnsInstallation(UserId user) { return InstallationOwner() == user; }

bool HasFullRights(UserId user) { return user == kSystemUser || OwnsInstallation(user); }

Text RegistryFile() { return AppendPath(Root(), u"registry.db"); }
Text RegistryCopyFile() { return AppendPath(Root(), u"registry-copy.db"); }
Text ErrorEventLog() { return AppendPath(Root(), kErrorEventLog); }
Text ErrorEventLogOf(UserId standard_user) {
  return AppendPath(Root(), Concat(standard_user, u"-", kErrorEventLog));
}

Text SharedRunPath(TextView name) { return AppendPath(RunFolder(), AsFileName(name)); }
Text SharedRunFolder() { return RunFolder(); }

Text UserRunPath(TextView name) {
  // The number keeps users apart in the folder they share: user 1000's "x" is "1000-x".
  return AppendPath(UsersFolder(), Concat(geteuid(), u"-", AsFileName(name)));
}

Text ProgramFolder() {
  Dl_info library{};
  // dladdr finds a module by an address inside it. kRootVariable is part of this code, so the
  // answer is the library or program this code is linked into.
  dladdr(kRootVariable, &library);
  return FromUtf8(Absolute(library.dli_fname).lexically_normal().parent_path().native());
}

Text UserDataFolder() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

}  // namespace zv::os
