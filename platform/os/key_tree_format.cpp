#include "platform/os/key_tree_format.h"

namespace zv::os {
namespace {

// A key's `path` and a value's `folded` name hold canonical spellings, `name` the writer's. A value
// lies under its key's id. The root key has the empty path, and its revision is the highest of all.
// A key's `size` is what it and everything below it take in the file, as RowLayout counts their
// rows; its `subkey_count`, `value_count` and `content_bytes` are its KeyShape. A value's type is
// its SQLite storage class.
#define ZV_SHAPE_COLUMNS \
  "subkey_count INTEGER DEFAULT 0, value_count INTEGER DEFAULT 0, content_bytes INTEGER DEFAULT 0"
#define ZV_TABLES                                                                               \
  "CREATE TABLE keys(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, parent INTEGER, "       \
  "name TEXT, revision INTEGER, size INTEGER, " ZV_SHAPE_COLUMNS                                \
  ");"                                                                                          \
  "CREATE INDEX keys_by_parent ON keys(parent);"                                                \
  "CREATE TABLE entries(key INTEGER, folded TEXT, name TEXT, value, PRIMARY KEY(key, folded)) " \
  "WITHOUT ROWID;"

constexpr char kConversionFrom0[] =
    "DROP INDEX keys_by_parent;"
    "ALTER TABLE keys RENAME TO old_keys;"
    "ALTER TABLE entries RENAME TO old_entries;" ZV_TABLES
    "INSERT INTO keys(path, name, revision, size) "
    "  SELECT path, name, revision, 0 FROM old_keys ORDER BY path;"
    "UPDATE keys SET parent = (SELECT id FROM keys AS up WHERE up.path = "
    "  (SELECT parent FROM old_keys WHERE old_keys.path = keys.path));"
    "INSERT INTO entries SELECT keys.id, folded, old_entries.name, value "
    "  FROM old_entries JOIN keys USING(path);"
    "DROP TABLE old_keys; DROP TABLE old_entries;";
constexpr char kConversionFrom1[] =
    "ALTER TABLE keys ADD COLUMN subkey_count INTEGER DEFAULT 0;"
    "ALTER TABLE keys ADD COLUMN value_count INTEGER DEFAULT 0;"
    "ALTER TABLE keys ADD COLUMN content_bytes INTEGER DEFAULT 0;";

}  // namespace

const char kSchema[] =
    ZV_TABLES "INSERT INTO keys(path, parent, name, revision, size) VALUES('', NULL, '', 1, 0);";

void ConvertTables(Database& database, std::int64_t format) {
  database.Execute(format == 0 ? kConversionFrom0 : kConversionFrom1);
}

}  // namespace zv::os
