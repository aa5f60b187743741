// The catalogue of the service's elements.
#pragma once

#include "src/engine/server_comm.h"

namespace zv {

// Constructs and registers every element. None starts before its first use.
void CreateElements(ServerComm& provider);

}  // namespace zv
