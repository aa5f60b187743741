// The module's language resources, "zvRes.loc". Any thread may call.
#pragma once

#include "platform/kq/resource_file.h"

namespace zv {

inline constexpr TextView kLanguageFile = u"zvRes.loc";
inline constexpr TextView kLanguageFolder = u"%MUIDIR%";

struct kqMUIResourceLoader {
  // Loads the file on the first call that finds it, and keeps it. Null while there is none.
  static const ResourceFile* Get();

  static std::optional<Text> LoadString(DWORD id);
};

}  // namespace zv
