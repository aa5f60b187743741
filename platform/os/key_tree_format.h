// The key tree's file format: its tables, and the conversion of a file of a format before.
#pragma once

#include <cstdint>

#include "platform/os/sqlite_database.h"

namespace zv::os {

// The file's format, in its user version. Format 0 kept the path of its key in each value's row,
// and format 1 counted a row by its bytes, not by its pages, and kept no count of what a key holds
// itself. Open converts such a file once.
inline constexpr std::int64_t kFormat = 2;

// Makes the tables with the root key, whose size and shape are still to be counted.
extern const char kSchema[];

// Brings the tables of a file of an older format to this one, within the caller's transaction,
// all but the counts of each key's size and shape, which the caller then makes afresh.
void ConvertTables(Database& database, std::int64_t format);

}  // namespace zv::os
