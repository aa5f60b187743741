// The permission rules that the service and its clients both apply.
#pragma once

#include "platform/kq/property_bag.h"

namespace zv {

// The data with one user class's entry of `permissions` laid over it, every value as a DWORD.
PropertyBag WithPermissions(PropertyBag data, const PropertyBag& permissions, DWORD user_class);

// Whether data that has its permissions laid over it allows the operation.
bool IsPermitted(const PropertyBag& data, DWORD operation);

}  // namespace zv
