// Filling in a resource text. Such a text comes from a file, so it is never handed to printf.
#pragma once

#include "platform/os/types.h"

namespace zv {

// The text with `value` in place of its first placeholder and "%" in place of each "%%". A
// placeholder is %s, %S, %d, %i or %u, with or without a size letter (%ls, %lu). Any other percent
// sign stays, as do later placeholders. For a number, pass Concat(number).
Text SubstitutePlaceholder(TextView text, TextView value);

}  // namespace zv
