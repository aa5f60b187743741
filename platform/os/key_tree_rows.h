// What a row of the key tree takes in its file, as SQLite lays rows out in pages. A row's cell
// takes its share of a page of its b-tree, at the fill that pages are left at as rows come and go;
// what does not fit in a page goes to overflow pages of the row's own, which are counted whole. So
// a count of rows is within twice what their pages take on the disk, whatever their shape.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace zv::os {

// A column of a record: its serial type and the bytes of its body.
struct RecordColumn {
  static RecordColumn Null() { return {0, 0}; }
  static RecordColumn Number(std::int64_t number);
  // A number that changes over the row's life, counted as one of 32 bits, which a count of what a
  // user holds or of the tree's commits stays within.
  static RecordColumn AnyNumber() { return {4, 4}; }
  static RecordColumn Text(std::uint64_t bytes) { return {2 * bytes + 13, bytes}; }
  static RecordColumn Blob(std::uint64_t bytes) { return {2 * bytes + 12, bytes}; }

  std::uint64_t serial_type;
  std::uint64_t bytes;
};

class RowLayout {
 public:
  explicit RowLayout(std::int64_t page_size) : page_size_(page_size) {}

  // A row of a table that has a rowid, and an entry of an index or of a table without one.
  std::int64_t TableRow(std::int64_t rowid, std::initializer_list<RecordColumn> columns) const;
  std::int64_t IndexRow(std::initializer_list<RecordColumn> columns) const;

 private:
  std::int64_t Cost(std::int64_t cell_header, std::int64_t payload, std::int64_t most_local) const;

  std::int64_t page_size_;
};

}  // namespace zv::os
