// What a peer process says on its standard output, and how it waits for the end of its input.
#pragma once

#include <cstdio>
#include <string>

#include "platform/os/console.h"
#include "platform/os/hresult.h"

namespace zv::test {

inline void Say(const std::string& line) {
  std::puts(line.c_str());
  std::fflush(stdout);
}

// Says "ready", or the failure, and once it has said "ready" waits for the input to end.
inline int RunUntilInputEnds(HRESULT started) {
  constexpr std::size_t kMaxLine = 64;
  Say(Succeeded(started) ? "ready" : Hex(started));
  Text line;
  while (Succeeded(started) && os::ReadLine(os::Echo::kOn, kMaxLine, line) == os::LineRead::kRead) {
  }
  return Failed(started);
}

}  // namespace zv::test
