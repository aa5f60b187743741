/*
 * Loads the language file on demand into one process-long object, from which LoadString takes its
 * texts.
 */
#include "src/common/mui_resource_loader.h"

#include <mutex>

#include "platform/kq/error_report.h"
#include "platform/kq/lock_order.h"

namespace zv {

const ResourceFile* kqMUIResourceLoader::Get() {
  static LeafMutex mutex{"the resource file"};
  static std::optional<ResourceFile> file;
  const std::lock_guard lock(mutex);
  if (!file) Guarded([] { file = ResourceFile::LoadLocalized(kLanguageFolder, kLanguageFile); });
  // Once set, `file` is never replaced, so the pointer stays good after the lock is gone.
  return file ? &*file : nullptr;
}

std::optional<Text> kqMUIResourceLoader::LoadString(DWORD id) {
  const ResourceFile* file = Get();
  return file ? file->LoadString(id) : std::nullopt;
}

}  // namespace zv
