#include "apps/common/failure.h"

#include <cstdio>

namespace zv::apps {

int RunProgram(const char* name, const std::function<int()>& run) {
  try {
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name, error.what());
    return dynamic_cast<const UsageError*>(&error) ? kExitUsage : kExitFailed;
  }
}

}  // namespace zv::apps
