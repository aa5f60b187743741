// A value of a key of the tree: a number, a text or binary data.
#pragma once

#include <variant>

#include "platform/os/types.h"

namespace zv::os {

using KeyValue = std::variant<DWORD, Text, Bytes>;

}  // namespace zv::os
