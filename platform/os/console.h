// The terminal of a program's main thread, and the signals that end the program.
#pragma once

#include <optional>

#include "platform/os/types.h"

namespace zv::os {

// Holds SIGINT and SIGTERM back for WaitForStopSignal. Call it before any thread starts.
void DeferStopSignals();
void WaitForStopSignal();

enum class Echo { kOn, kOff };

enum class LineRead { kRead, kEnded, kTooLong };

// One line of standard input, without its end. A line of more than `max_length` characters is
// refused as soon as that shows, and the rest of it is left unread.
LineRead ReadLine(Echo echo, std::size_t max_length, Text& line);

}  // namespace zv::os
