// What the data of the backup module's element with the sets says.
#pragma once

#include <optional>

#include "platform/kq/property_bag.h"
#include "platform/os/system_time.h"
#include "sdk/zvDataPr/keys.h"

namespace zv {

struct BackupSets {
  explicit BackupSets(const PropertyBag& data);

  DWORD status = status::AtRisk;  // Good when every component of every set is recent.
  SystemTime latest;              // All zero when no set has run.
  bool any_online = false;
  std::optional<TimePoint> turns;  // When the status turns by itself, as a set becomes overdue.
};

}  // namespace zv
