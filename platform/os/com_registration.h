// Component categories and type libraries, as keys under HKEY_CLASSES_ROOT. Any thread may call.
#pragma once

#include "platform/os/guid.h"
#include "platform/os/registry.h"

namespace zv::os {

// The class's own key, and the one below it that exists while the class is in any category.
RegKey ClassKey(const Guid& clsid);
RegKey ImplementedCategoriesKey(const Guid& clsid);

HRESULT RegisterCategory(const Guid& category, DWORD locale, TextView description);
HRESULT RegisterClassCategory(const Guid& clsid, const Guid& category);
HRESULT UnregisterClassCategory(const Guid& clsid, const Guid& category);

// A library carries a type library by exporting one of these as "TypeLibrary".
struct TypeLibrary {
  Guid id;
  DWORD major_version;
  DWORD minor_version;
  DWORD locale;
};

// E_FILE_NOT_FOUND when the file does not load, E_BAD_FORMAT when it has no type library.
HRESULT RegisterTypeLibrary(TextView path);
HRESULT UnregisterTypeLibrary(TextView path);

}  // namespace zv::os
