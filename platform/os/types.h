// The vocabulary that every folder shares.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

using DWORD = std::uint32_t;
using Bytes = std::vector<std::uint8_t>;

// All text is UTF-16, paths included. Path components may be joined by either kind of slash.
using Text = std::u16string;
using TextView = std::u16string_view;

using Duration = std::chrono::milliseconds;
inline constexpr Duration kInfinite = Duration::max();
using namespace std::chrono_literals;

}  // namespace zv
