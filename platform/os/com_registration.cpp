/*
 * Writes and removes the registry keys of component categories and type libraries. The small
 * helpers build the key paths, so that registering and unregistering arrive at the same key. For a
 * type library both first load the file, because its id and version are known only from there.
 */
#include "platform/os/com_registration.h"

#include <fmt/core.h>

#include "platform/os/library.h"
#include "platform/os/text.h"

namespace zv::os {
namespace {

RegKey KeyOf(TextView kind, const Guid& id) {
  return {Hive::kClassesRoot, AppendPath(kind, GuidToString(id))};
}

// Lowercase hexadecimal with no prefix or padding: 1033 becomes `409`.
Text LocaleName(DWORD locale) { return FromUtf8(fmt::format("{:x}", locale)); }

RegKey VersionKey(const TypeLibrary& library) {
  // The version is hexadecimal too, so 10.0 gives the key `a.0`.
  const auto version = fmt::format("{:x}.{:x}", library.major_version, library.minor_version);
  return KeyOf(u"TypeLib", library.id).Child(FromUtf8(version));
}

// The parent goes too when that was its last subkey.
HRESULT DeleteAndPrune(const RegKey& key, const RegKey& parent) {
  if (const HRESULT deleted = key.Delete(); Failed(deleted)) return deleted;
  KeyContents left;
  // Only subkeys keep the parent; values left in it do not. If it cannot be read it stays, and the
  // result is still S_OK, as the key asked for is gone.
  return Succeeded(parent.Read(left)) && left.subkeys.empty() ? parent.Delete() : S_OK;
}

HRESULT LoadTypeLibrary(TextView path, TypeLibrary& out) {
  const Library file(path);
  if (!file) return E_FILE_NOT_FOUND;
  const auto* exported = file.Find<const TypeLibrary>("TypeLibrary");
  if (!exported) return E_BAD_FORMAT;
  // Copied, because the pointer leads into `file`, which ends with this function.
  out = *exported;
  return S_OK;
}

}  // namespace

RegKey ClassKey(const Guid& clsid) { return KeyOf(u"CLSID", clsid); }

RegKey ImplementedCategoriesKey(const Guid& clsid) {
  return ClassKey(clsid).Child(u"Implemented Categories");
}

HRESULT RegisterCategory(const Guid& category, DWORD locale, TextView description) {
  return KeyOf(u"Component Categories", category).Set(LocaleName(locale), Text(description));
}

HRESULT RegisterClassCategory(const Guid& clsid, const Guid& category) {
  return ImplementedCategoriesKey(clsid).Child(GuidToString(category)).Create();
}

HRESULT UnregisterClassCategory(const Guid& clsid, const Guid& category) {
  const RegKey categories = ImplementedCategoriesKey(clsid);
  return DeleteAndPrune(categories.Child(GuidToString(category)), categories);
}

HRESULT RegisterTypeLibrary(TextView path) {
  TypeLibrary library{};
  if (const HRESULT loaded = LoadTypeLibrary(path, library); Failed(loaded)) return loaded;
  return VersionKey(library).Child(LocaleName(library.locale)).Child(u"win32").Set({}, Text(path));
}

// The file must still load at this point, so unregister before deleting it. Other versions of the
// library keep the key of its id.
HRESULT UnregisterTypeLibrary(TextView path) {
  TypeLibrary library{};
  if (const HRESULT loaded = LoadTypeLibrary(path, library); Failed(loaded)) return loaded;
  return DeleteAndPrune(VersionKey(library), KeyOf(u"TypeLib", library.id));
}

}  // namespace zv::os
