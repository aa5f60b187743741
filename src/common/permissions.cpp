/*
 * Lays the permissions of one user class over a bag, from which an operation's permission is then
 * read as a DWORD.
 */
#include "src/common/permissions.h"

#include "sdk/zvDataPr/keys.h"

namespace zv {

PropertyBag WithPermissions(PropertyBag data, const PropertyBag& permissions, DWORD user_class) {
  if (const auto* granted = permissions.Find<PropertyBag>(user_class)) {
    data.Reserve(granted->empty() ? 0 : data.size() + granted->size());
    for (const auto& [key, value] : granted->entries()) {
      // A value that gives no DWORD becomes 0, which IsPermitted reads as a refusal.
      data.SetDword(key, value.Get<DWORD>().value_or(0));
    }
  }
  return data;
}

bool IsPermitted(const PropertyBag& data, DWORD operation) {
  const auto key = PermissionKeyFor(operation);
  return key && data.GetDword(*key).value_or(0) != 0;
}

}  // namespace zv
