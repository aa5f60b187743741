/*
 * Closes the number a Descriptor still holds; an empty or detached one holds -1.
 */
#include "platform/os/descriptor.h"

#include <unistd.h>

namespace zv::os {

Descriptor::~Descriptor() {
  if (number_ >= 0) close(number_);
}

}  // namespace zv::os
