#include "src/sources/registry_source.h"

#include <cstring>

namespace zv {

std::optional<DWORD> ReadRegistryDword(const os::RegKey& key, TextView name) {
  os::KeyContents contents;
  if (Failed(key.Read(contents))) return std::nullopt;
  const os::KeyValue* value = contents.Find(name);
  if (const auto* number = std::get_if<DWORD>(value)) return *number;
  const auto* bytes = std::get_if<Bytes>(value);
  if (!bytes || bytes->size() != sizeof(DWORD)) return std::nullopt;
  DWORD number = 0;
  std::memcpy(&number, bytes->data(), sizeof number);
  return number;
}

void RegistrySource::Start() {
  item_ = Produce(item_name_);
  // The monitor comes first, so that no change falls between the reading and the watch.
  Guarded([&] { monitor_.emplace(watched_, [this] { ReadAgain(/*fire=*/true); }); });
  ReadAgain(/*fire=*/false);
  Source::Start();
}

void RegistrySource::ReadAgain(bool fire) {
  Update(fire, [&](Changes& changes) { changes.SetDword(item_, Read()); });
}

}  // namespace zv
