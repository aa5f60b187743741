// A GUID as the suite writes it into registry values.
#pragma once

#include "platform/os/guid.h"

namespace zv {

// 32 to 38 characters; the braces and each dash are optional, and what follows the last digit is
// not looked at.
std::optional<Guid> ParseGuidText(TextView text);

}  // namespace zv
