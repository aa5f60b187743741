/*
 * Reads numbered texts from a file into a map and hands out copies of them by number.
 * LoadLocalized resolves the folder, finds the file and leaves the parsing to Load; a failure at
 * any of these steps comes back as an empty optional.
 */
#include "platform/kq/resource_file.h"

#include "platform/kq/paths.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv {
namespace {

Text Unescape(TextView escaped) {
  Text text;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (escaped[i] == u'\\' && i + 1 < escaped.size()) {
      ++i;
      text += escaped[i] == u'n' ? u'\n' : escaped[i];
    } else {
      text += escaped[i];
    }
  }
  return text;
}

}  // namespace

std::optional<ResourceFile> ResourceFile::LoadLocalized(TextView folder, TextView name) {
  const auto expanded = ExpandPathToken(folder);
  const auto path = expanded ? FindLocalizedFile(*expanded, name) : std::nullopt;
  auto file = path ? Load(*path) : std::nullopt;
  if (!file) trace::Error("no readable {} in {}", name, folder);
  return file;
}

std::optional<ResourceFile> ResourceFile::Load(TextView path) {
  std::string contents;
  if (Failed(os::ReadFile(path, contents))) return std::nullopt;
  ResourceFile file;
  file.path_ = path;
  const Text lines = FromUtf8(contents);
  for (const TextView line : Split(lines, u'\n')) {
    const std::size_t equals = line.find(u'=');
    if (equals == TextView::npos) continue;
    if (const auto id = ParseNumber<DWORD>(Trim(line.substr(0, equals)))) {
      // Trimmed before unescaping, so an escaped line break at the end survives. Only the first
      // equals sign divides: `7 = a=b` stores `a=b` under 7. A repeated number replaces the
      // earlier text.
      file.strings_[*id] = Unescape(Trim(line.substr(equals + 1)));
    }
  }
  return file;
}

std::optional<Text> ResourceFile::LoadString(DWORD id) const {
  const auto found = strings_.find(id);
  if (found == strings_.end()) return std::nullopt;
  return found->second;
}

}  // namespace zv
