#include "platform/os/key_tree_rows.h"

namespace zv::os {
namespace {

// The bytes of a number in SQLite's variable-length form: seven bits a byte, nine at the most.
std::int64_t VarintSize(std::uint64_t value) {
  constexpr int kLongest = 9;
  std::int64_t size = 1;
  for (; size < kLongest && value >= 0x80; ++size) value >>= 7;
  return size;
}

// A record: its header, which says its own size and the serial type of each column, and the
// columns' bodies.
std::int64_t RecordSize(std::initializer_list<RecordColumn> columns) {
  std::int64_t types = 0;
  std::int64_t bodies = 0;
  for (const RecordColumn& column : columns) {
    types += VarintSize(column.serial_type);
    bodies += static_cast<std::int64_t>(column.bytes);
  }
  return VarintSize(types + 1) + types + bodies;
}

// Each cell has its place in the page's list of cells, and one that spills names its first
// overflow page.
constexpr std::int64_t kCellPointer = 2;
constexpr std::int64_t kOverflowLink = 4;
// Each overflow page begins with the number of the next.
constexpr std::int64_t kOverflowHeader = 4;
// Pages that fill in order are nearly full, and SQLite keeps those that rows come and go in at
// four fifths or so, since it moves cells between neighbours as they are written and merges a
// page once it is a third full. So a cell counts a quarter as much again as it takes.
constexpr std::int64_t kFillNumerator = 5;
constexpr std::int64_t kFillDenominator = 4;

}  // namespace

RecordColumn RecordColumn::Number(std::int64_t number) {
  struct Width {
    std::int64_t below;
    std::uint64_t serial_type;
    std::uint64_t bytes;
  };
  // 0 and 1 have types of their own, with no body.
  if (number == 0 || number == 1) return {static_cast<std::uint64_t>(8 + number), 0};
  constexpr Width kWidths[] = {{std::int64_t{1} << 7, 1, 1},
                               {std::int64_t{1} << 15, 2, 2},
                               {std::int64_t{1} << 23, 3, 3},
                               {std::int64_t{1} << 31, 4, 4},
                               {std::int64_t{1} << 47, 5, 6}};
  for (const Width& width : kWidths) {
    if (number >= -width.below && number < width.below) return {width.serial_type, width.bytes};
  }
  constexpr RecordColumn kLongest{6, 8};
  return kLongest;
}

std::int64_t RowLayout::TableRow(std::int64_t rowid,
                                 std::initializer_list<RecordColumn> columns) const {
  const std::int64_t payload = RecordSize(columns);
  // Such a row spills only beyond what a page holds less its headers.
  constexpr std::int64_t kTableLeafReserve = 35;
  return Cost(VarintSize(payload) + VarintSize(static_cast<std::uint64_t>(rowid)), payload,
              page_size_ - kTableLeafReserve);
}

std::int64_t RowLayout::IndexRow(std::initializer_list<RecordColumn> columns) const {
  const std::int64_t payload = RecordSize(columns);
  // Such a row spills beyond a quarter of a page, so that each page holds four at least.
  constexpr std::int64_t kPageHeader = 12;
  constexpr std::int64_t kQuarter = 64;
  constexpr std::int64_t kCellReserve = 23;
  return Cost(VarintSize(payload), payload,
              (page_size_ - kPageHeader) * kQuarter / 255 - kCellReserve);
}

// SQLite keeps in the page as much of a row that spills as leaves whole overflow pages, and at
// least an eighth of a page.
std::int64_t RowLayout::Cost(std::int64_t cell_header, std::int64_t payload,
                             std::int64_t most_local) const {
  constexpr std::int64_t kPageHeader = 12;
  constexpr std::int64_t kEighth = 32;
  constexpr std::int64_t kCellReserve = 23;
  const std::int64_t least_local = (page_size_ - kPageHeader) * kEighth / 255 - kCellReserve;
  const std::int64_t overflow_room = page_size_ - kOverflowHeader;
  std::int64_t local = payload;
  std::int64_t overflow_pages = 0;
  if (payload > most_local) {
    const std::int64_t surplus = least_local + (payload - least_local) % overflow_room;
    local = surplus <= most_local ? surplus : least_local;
    overflow_pages = (payload - local + overflow_room - 1) / overflow_room;
    cell_header += kOverflowLink;
  }
  const std::int64_t cell = kCellPointer + cell_header + local;
  return cell * kFillNumerator / kFillDenominator + overflow_pages * page_size_;
}

}  // namespace zv::os
