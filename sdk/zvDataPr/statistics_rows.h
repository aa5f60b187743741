// What action::ReadStatistics hands out: a list of sections, each with its rows in display order.
#pragma once

#include "platform/os/types.h"

namespace zv::statistics_key {

inline constexpr DWORD Sections = 0;

// In a section.
inline constexpr DWORD SectionType = 1;
inline constexpr DWORD Title = 3;
inline constexpr DWORD Rows = 4;

// In a row.
inline constexpr DWORD Category = 2;
inline constexpr DWORD Label = 3;
inline constexpr DWORD Count = 5;
inline constexpr DWORD Action = 6;  // Only when there is something to show.

// In a row's action.
inline constexpr DWORD ActionFlags = 0;
inline constexpr DWORD ActionElement = 1;      // The link element to launch,
inline constexpr DWORD ActionCommandLine = 2;  // and for the message centre its argument.

}  // namespace zv::statistics_key
