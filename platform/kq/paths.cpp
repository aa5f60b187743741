#include "platform/kq/paths.h"

#include "platform/os/installation.h"
#include "platform/os/machine.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace zv {
namespace {

constexpr int kMaxTokenDepth = 8;

std::optional<Text> Expand(TextView text, const os::KeyContents& registered, int depth);

std::optional<Text> ValueOf(TextView token, const os::KeyContents& registered, int depth) {
  const auto expand = [&](TextView text) { return Expand(text, registered, depth + 1); };
  if (const Text* value = std::get_if<Text>(registered.Find(token))) return expand(*value);
  const Text name = ToUpper(token);
  if (name == u"INSTALLDIR" || name == u"SHAREDDIR") return os::ProgramFolder();
  if (name == u"MUIDIR") return expand(u"%INSTALLDIR%\\mui");
  if (name == u"BRANDINGDIR") return expand(u"%INSTALLDIR%\\branding");
  if (name == u"HELPDIR") return expand(u"%INSTALLDIR%\\help");
  if (name == u"KQDATA") return os::Root();
  if (name == u"KQSETDB") return u"settings";
  if (name == u"APPDATA") return os::UserDataFolder();
  return std::nullopt;
}

std::optional<Text> Expand(TextView text, const os::KeyContents& registered, int depth) {
  const std::vector<TextView> pieces = Split(text, u'%');
  if (depth > kMaxTokenDepth || pieces.size() % 2 == 0) return std::nullopt;
  Text expanded(pieces.front());
  for (std::size_t i = 1; i < pieces.size(); i += 2) {
    const auto value = ValueOf(pieces[i], registered, depth);
    if (!value) return std::nullopt;
    expanded += Concat(*value, pieces[i + 1]);
  }
  return expanded;
}

}  // namespace

std::optional<Text> ExpandPathToken(TextView text) { return PathTokens().Expand(text); }

std::optional<Text> PathTokens::Expand(TextView text) {
  if (text.find(u'%') == TextView::npos) return Text(text);
  if (!registered_) {
    os::KeyContents read;
    os::RegKey(os::Hive::kLocalMachine, kPathTokenKey).Read(read);
    registered_ = std::move(read);
  }
  return zv::Expand(text, *registered_, 0);
}

std::optional<Text> ExpandInstallDir() { return ExpandPathToken(u"%INSTALLDIR%"); }
std::optional<Text> GetSharedModuleDirectory() { return ExpandPathToken(u"%SHAREDDIR%"); }

std::optional<Text> GetDirectoryByGuid(const Guid& component) {
  const auto path =
      os::RegKey(os::Hive::kLocalMachine, kComponentPathKey).GetText(GuidToString(component));
  return path ? ExpandPathToken(*path) : std::nullopt;
}

TextView GetProductRegistryKey() { return u"SOFTWARE\\Zovalis\\Product"; }

std::optional<Text> FindLocalizedFile(TextView folder, TextView name) {
  std::vector<Text> languages = os::UiLanguages();
  languages.emplace_back(u"en");
  for (const Text& language : languages) {
    Text path = AppendPath(AppendPath(folder, language), name);
    if (os::FileExists(path)) return path;
  }
  return std::nullopt;
}

}  // namespace zv
