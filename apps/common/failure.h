// How the programs fail: one line on standard error, and an exit status.
#pragma once

#include <functional>
#include <stdexcept>

#include "platform/os/hresult.h"

namespace zv::apps {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

class Failure : public std::runtime_error {
 public:
  // "cannot set element 34: access denied (0x80070005)"
  Failure(const std::string& what, HRESULT result)
      : std::runtime_error(what + ": " + Describe(result)) {}

  // With a reason of the caller's own in place of the result's.
  Failure(const std::string& what, const std::string& why, HRESULT result)
      : std::runtime_error(what + ": " + why + " (" + Hex(result) + ")") {}
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws for a failure.
inline void Check(HRESULT result, const std::string& what) {
  if (Failed(result)) throw Failure(what, result);
}

// The exit status of `run`, or of what it throws.
int RunProgram(const char* name, const std::function<int()>& run);

}  // namespace zv::apps
