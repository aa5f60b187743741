// The terminal of a program's main thread, and the signals that end the program.
#pragma once

#include <optional>

#include "platform/os/types.h"

namespace zv::os {

// Holds SIGINT and SIGTERM back for WaitForStopSignal. Call it before any thread starts.
void DeferStopSignals();
void WaitForStopSignal();

enum class Echo { kOn, kOff };

// One line of standard input, without its end; nothing when the input has ended.
std::optional<Text> ReadLine(Echo echo);

}  // namespace zv::os
