// There are no windows here: a handle is a number that is passed on.
#pragma once

#include <cstdint>

namespace zv {

using WindowHandle = std::uint64_t;

inline constexpr WindowHandle kNoWindow = 0;
inline constexpr WindowHandle kDesktopWindow = 0x10010;

}  // namespace zv
