// The features that can be snoozed, and their jobs in the job manager.
#pragma once

#include <span>

#include "platform/os/guid.h"
#include "platform/os/hresult.h"

namespace zv {

// A job, and the element whose value it writes back.
struct RestoreJob {
  Guid job;
  DWORD element;
};

struct SnoozeEntry {
  DWORD id;
  DWORD name_string;
  DWORD help_topic;
  DWORD text_string;  // The dialog's introduction when this feature alone is listed.
  std::vector<RestoreJob> arm_jobs;
  std::vector<RestoreJob> cancel_jobs = arm_jobs;
};

// Null for an element that cannot be snoozed.
const SnoozeEntry* FindSnoozeEntry(DWORD id);

// In minutes, or one of these two.
using SnoozeTime = int;
inline constexpr SnoozeTime kUntilRestart = -1;
inline constexpr SnoozeTime kForever = 0;

// Arms a job for every element that is about to change. The first failure when any of them will
// not come back as it should; the others are armed all the same.
HRESULT ArmRestoreJobs(std::span<const DWORD> ids, std::span<const std::int32_t> new_values,
                       SnoozeTime time);

void CancelRestoreJobs(std::span<const DWORD> ids);

}  // namespace zv
