// A file of numbered texts, such as "zvRes.loc". It is UTF-8, one `number = text` on a line, with
// \n for a line break and \\ for a backslash. Any other line is a comment.
#pragma once

#include <map>
#include <optional>

#include "platform/os/types.h"

namespace zv {

class ResourceFile {
 public:
  // The file of that name for the user's language in a folder, which may be a path token.
  static std::optional<ResourceFile> LoadLocalized(TextView folder, TextView name);
  static std::optional<ResourceFile> Load(TextView path);

  const Text& path() const { return path_; }
  std::optional<Text> LoadString(DWORD id) const;

 private:
  Text path_;
  std::map<DWORD, Text> strings_;
};

}  // namespace zv
