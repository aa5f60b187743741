// Turns the statistics service's records into the sections and rows of statistics_rows.h. It runs
// on the caller's thread and keeps no state.
#pragma once

#include "platform/kq/property_bag.h"
#include "platform/os/desktop.h"
#include "platform/os/hresult.h"
#include "sdk/suite/statistics.h"

namespace zv {

struct StatService2ElementHelper {
  // The sections of the installed product; E_UNEXPECTED for one that has none. A category without a
  // record costs its row and an error event. A failure leaves `out` alone.
  static HRESULT FillSections(std::span<const statistics::Record> records, ObjectList& out);
};

// With the locale's grouping of digits.
Text FormatInteger64(std::int64_t value, const std::locale& locale = os::UserLocale());

}  // namespace zv
