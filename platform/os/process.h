// Starting programs. Words reach a program as they are: no shell ever sees them. Any thread may
// call.
#pragma once

#include <memory>
#include <optional>

#include "platform/os/clock.h"
#include "platform/os/hresult.h"
#include "platform/os/user.h"

namespace zv::os {

// Blanks separate the words, double quotes keep blanks inside one. Nothing else is special.
std::vector<Text> SplitCommandLine(TextView line);

// Whether this process was started with /name, -name or --name, in any letter case.
bool HasCommandLineSwitch(TextView name);

enum class Integrity {
  kInherited,
  kMedium,  // No capabilities, and no way to gain privileges.
};

struct Launch {
  Text program;  // A path, or a bare name to look for in PATH.
  std::vector<Text> arguments;
  Integrity integrity = Integrity::kInherited;
  std::optional<UserId> user;  // Only root can name another.
};

// A started program. It shares the caller's output but not its input, other open files or blocked
// signals. It runs on when the object goes, and leaves nothing behind when it ends.
class Process {
 public:
  HRESULT Start(const Launch& launch);

  explicit operator bool() const { return ended_ != nullptr; }

  // Only of a process that was started.
  const Event& ended() const { return *ended_; }

 private:
  std::shared_ptr<Event> ended_;
};

// Has the desktop open a document or an address. It succeeds once the desktop's opener runs.
HRESULT ShellOpen(TextView target);

}  // namespace zv::os
