#include "platform/os/thread_name.h"

#include <pthread.h>

#include <array>

namespace zv::os {

void SetThreadName(std::string_view name) {
  std::array<char, 16> kept{};
  name.copy(kept.data(), kept.size() - 1);
  pthread_setname_np(pthread_self(), kept.data());
}

}  // namespace zv::os
