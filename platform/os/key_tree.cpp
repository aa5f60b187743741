#include "platform/os/key_tree.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/os/key_tree_rows.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv::os {
namespace {

constexpr std::int64_t kApplicationId = 0x7A764B54;  // "zvKT"
constexpr std::size_t kMaxPathLength = 4096;
constexpr int kBusyTimeoutMs = 10000;
// What the write-ahead log keeps of its size once it has been written back.
constexpr int kKeptLogBytes = 1 << 20;
// The file gives back the pages of what is deleted at each commit...
constexpr int kFullAutoVacuum = 1;
// ...once the log is written back into it, which is done at once when this much has gone.
constexpr std::int64_t kGiveBackPages = 128;
// Pages in the log before a commit writes them back into the file.
constexpr int kCheckpointPages = 100;

// The file's format, in its user version. Format 0 kept the path of its key in each value's row,
// and format 1 counted a row by its bytes, not by its pages, and kept no count of what a key holds
// itself. Open converts such a file once.
constexpr std::int64_t kFormat = 2;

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

// Its sizes are counted once it is made.
constexpr char kSchema[] =
    ZV_TABLES "INSERT INTO keys(path, parent, name, revision, size) VALUES('', NULL, '', 1, 0);";

// ']' follows the backslash, so this is the key ?1 and everything below it.
#define ZV_IN_SUBTREE "(path = ?1 OR (path > ?1 || '\\' AND path < ?1 || ']'))"

// Converts format 0, or format 1, within a transaction that then counts each key's size and shape.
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

struct SqliteError {
  int code;
  int system_error;  // errno, where the system had a say.
};

HRESULT ToResult(const SqliteError& error) {
  const int primary = error.code & 0xFF;
  // A failed write, or a side file that could not be made, can be a full disk too.
  const bool from_system = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN;
  if (from_system && (error.system_error == ENOSPC || error.system_error == EDQUOT)) {
    return E_DISK_FULL;
  }
  switch (primary) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return E_FILE_CORRUPT;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return E_ACCESSDENIED;
    case SQLITE_NOMEM: return E_OUTOFMEMORY;
    case SQLITE_FULL: return E_DISK_FULL;
    case SQLITE_TOOBIG: return E_INVALIDARG;
    default: return E_FAIL;
  }
}

void Check(int code, sqlite3* handle) {
  if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) {
    throw SqliteError{code, handle ? sqlite3_system_errno(handle) : 0};
  }
}

// A failure of ours, or a check's refusal, which undoes a transaction as an SQLite error would.
struct Failure {
  HRESULT result;
};

void Require(HRESULT result) {
  if (Failed(result)) throw Failure{result};
}

template <class Body>
HRESULT Catching(const Body& body) {
  try {
    return body();
  } catch (const SqliteError& error) {
    trace::Error("key tree: {} (errno {})", sqlite3_errstr(error.code), error.system_error);
    return ToResult(error);
  } catch (const Failure& failure) {
    return failure.result;
  }
}

// How a file is opened: to read and write it, or as a copy that never changes.
enum class Access { kReadWrite, kCopy };

// A copy is named by a URI, which can say that it needs no locks.
std::string CopyUri(TextView file) {
  std::string uri = "file:";
  for (const char c : NativePath(file)) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._~-", c);
    uri += plain ? std::string(1, c) : fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  return uri + "?immutable=1";
}

// One execution of a prepared statement.
class Query {
 public:
  template <class... Args>
  explicit Query(sqlite3_stmt* statement, const Args&... args) : statement_(statement) {
    [[maybe_unused]] int index = 0;
    (Check(Bind(++index, args), sqlite3_db_handle(statement)), ...);
  }
  ~Query() { sqlite3_reset(statement_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool Next() {
    const int code = sqlite3_step(statement_);
    Check(code, sqlite3_db_handle(statement_));
    return code == SQLITE_ROW;
  }

  std::int64_t NumberAt(int column) const { return sqlite3_column_int64(statement_, column); }
  std::string_view Utf8At(int column) const { return RawAt(column); }

  // Whether the column holds what storing the value would: the same type and the same bytes.
  bool Holds(int column, const KeyValue& value) const {
    const int type = sqlite3_column_type(statement_, column);
    if (const auto* number = std::get_if<DWORD>(&value)) {
      return type == SQLITE_INTEGER && NumberAt(column) == *number;
    }
    if (const auto* text = std::get_if<Text>(&value)) {
      return type == SQLITE_TEXT && RawAt(column) == ToUtf8(*text);
    }
    const Bytes& bytes = std::get<Bytes>(value);
    return type == SQLITE_BLOB &&
           RawAt(column) ==
               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  Text TextAt(int column) const { return FromUtf8(RawAt(column)); }
  KeyValue ValueAt(int column) const {
    switch (sqlite3_column_type(statement_, column)) {
      case SQLITE_INTEGER: return static_cast<DWORD>(NumberAt(column));
      case SQLITE_TEXT: return TextAt(column);
      default: {
        const std::string_view raw = RawAt(column);
        return Bytes(raw.begin(), raw.end());
      }
    }
  }

 private:
  std::string_view RawAt(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return {data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
  }

  int Bind(int index, std::int64_t number) { return sqlite3_bind_int64(statement_, index, number); }
  int Bind(int index, TextView text) {
    const std::string narrow = ToUtf8(text);
    return sqlite3_bind_text64(statement_, index, narrow.data(), narrow.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  }
  int Bind(int index, const Bytes& bytes) {
    if (bytes.empty()) return sqlite3_bind_zeroblob(statement_, index, 0);
    return sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  }

  sqlite3_stmt* statement_;
};

class Database {
 public:
  explicit Database(TextView file, Access access = Access::kReadWrite) {
    sqlite3* handle = nullptr;
    const int code =
        access == Access::kCopy
            ? sqlite3_open_v2(CopyUri(file).c_str(), &handle,
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
            : sqlite3_open_v2(NativePath(file).c_str(), &handle,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    handle_.reset(handle);
    Check(code, handle);
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  }

  // Closing writes the log back into the file, which must not happen to one that may be damaged.
  void WriteBackOnClose(bool allowed) {
    sqlite3_db_config(handle_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, allowed ? 0 : 1, nullptr);
  }

  sqlite3* handle() const { return handle_.get(); }

  std::int64_t LastRowid() const { return sqlite3_last_insert_rowid(handle_.get()); }

  void Execute(const char* script) {
    Check(sqlite3_exec(handle_.get(), script, nullptr, nullptr, nullptr), handle_.get());
  }

  // `sql` is a literal: its address finds the prepared statement again.
  template <class... Args>
  Query Select(const char* sql, const Args&... args) {
    Statement& statement = statements_[sql];
    if (!statement) {
      sqlite3_stmt* prepared = nullptr;
      Check(sqlite3_prepare_v2(handle_.get(), sql, -1, &prepared, nullptr), handle_.get());
      statement.reset(prepared);
    }
    return Query(statement.get(), args...);
  }

  // The first column of the first row; 0 when there is none.
  template <class... Args>
  std::int64_t Run(const char* sql, const Args&... args) {
    Query query = Select(sql, args...);
    return query.Next() ? query.NumberAt(0) : 0;
  }

  template <class Body>
  void Transaction(const char* begin, const Body& body) {
    Run(begin);
    try {
      body();
      Run("COMMIT");
    } catch (...) {
      sqlite3_exec(handle_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

 private:
  struct Closer {
    void operator()(sqlite3* handle) const { sqlite3_close(handle); }
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, Closer>;

  std::unique_ptr<sqlite3, Closer> handle_;
  std::map<const char*, Statement> statements_;
};

// Whether a copy must survive a crash.
enum class Keeping { kDurable, kDisposable };

// Writes what `source` has committed to a new file that nobody else can open meanwhile. SQLite
// copies nothing from a connection that is writing, so a caller that must hold other writers off
// holds a write transaction on another connection.
void CopyInto(Database& source, const Text& draft, const char* journal_mode, Keeping keeping) {
  for (const Text& leftover :
       {draft, Concat(draft, u"-journal"), Concat(draft, u"-wal"), Concat(draft, u"-shm")}) {
    RemoveFile(leftover);
  }
  Require(AppendToFile(draft, {}, Sharing::kPrivate));
  Database target(draft);
  if (keeping == Keeping::kDisposable) target.Execute("PRAGMA synchronous = OFF");
  sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
  if (!backup) Check(sqlite3_errcode(target.handle()), target.handle());
  const int copied = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  Check(copied == SQLITE_DONE ? SQLITE_OK : copied, target.handle());
  target.Execute(fmt::format("PRAGMA journal_mode = {}", journal_mode).c_str());
}

TextView ParentOf(TextView path) {
  const std::size_t end = path.rfind(u'\\');
  return path.substr(0, end == TextView::npos ? 0 : end);
}

// The root key's revision in a file that nobody writes meanwhile; 0 when there is none to read.
std::int64_t RevisionOfFile(const Text& file) {
  std::int64_t revision = 0;
  if (!FileExists(file)) return revision;
  Catching([&] {
    Database database(file, Access::kCopy);
    revision = database.Run("SELECT revision FROM keys WHERE path = ''");
    return S_OK;
  });
  return revision;
}

void RemoveDraft(const Text& draft) {
  for (const Text& file : {draft, Concat(draft, u"-journal")}) RemoveFile(file);
}

class SqliteKeyTree final : public KeyTree {
 public:
  explicit SqliteKeyTree(TextView file, Access access = Access::kReadWrite)
      : file_(file), access_(access), database_(file, access) {}
  using KeyTree::Apply;

  Database& database() { return database_; }

  // A file that is written reads on a connection of its own, which waits for no write: it reads
  // the last commit.
  HRESULT Read(TextView path, KeyContents& out) override {
    const Text key = CanonicalKeyPath(path);
    if (access_ == Access::kCopy) {
      const std::lock_guard lock(mutex_);
      return Read(database_, key, out);
    }
    const std::lock_guard lock(reader_mutex_);
    return Catching([&] {
      if (!reader_) reader_ = std::make_unique<Database>(file_);
      return Read(*reader_, key, out);
    });
  }

  HRESULT Apply(std::span<const KeyEdit> edits, const EditCheck& check) override {
    return Apply(edits, check, nullptr);
  }

  HRESULT ApplyAndPublish(std::span<const KeyEdit> edits, TextView copy) override {
    const Text published(copy);
    return Apply(edits, {}, &published);
  }

  HRESULT Publish(TextView copy) override {
    const std::lock_guard lock(mutex_);
    return Catching([&] {
      ReplaceCopy(Text(copy), Draft::kIgnored);
      return S_OK;
    });
  }

  std::optional<std::int64_t> Revision(TextView path, bool subtree) override {
    const Text key = CanonicalKeyPath(path);
    const std::lock_guard lock(mutex_);
    std::optional<std::int64_t> revision;
    Catching([&] {
      revision = subtree ? database_.Run("SELECT max(revision) FROM keys WHERE " ZV_IN_SUBTREE, key)
                         : RevisionOf(key);
      return S_OK;
    });
    return revision;
  }

  HRESULT WriteBack() override {
    const std::lock_guard lock(mutex_);
    return Catching([&] {
      Query done = database_.Select("PRAGMA wal_checkpoint(TRUNCATE)");
      // A reader that holds an old state keeps the log from being written back whole.
      return done.Next() && done.NumberAt(0) != 0 ? E_FAIL : S_OK;
    });
  }

  // Brings a file of an older format to this one, whole or not at all. It marks the tree as
  // changed, so that its copies are made again.
  void Convert() {
    if (database_.Run("PRAGMA user_version") >= kFormat) return;
    database_.Transaction("BEGIN IMMEDIATE", [&] {
      // Another writer may have converted it meanwhile.
      const std::int64_t format = database_.Run("PRAGMA user_version");
      if (format >= kFormat) return;
      database_.Execute(format == 0 ? kConversionFrom0 : kConversionFrom1);
      Recount();
      database_.Run("UPDATE keys SET revision = revision + 1 WHERE path = ''");
      database_.Execute(fmt::format("PRAGMA user_version = {}", kFormat).c_str());
    });
  }

  // Counts each key's size and shape afresh, within a transaction.
  void Recount() {
    struct Tally {
      std::int64_t parent = 0;
      std::int64_t own = 0;  // What its rows take.
      ShapeChange shape;
    };
    std::map<std::int64_t, Tally> keys;
    for (Query row = database_.Select("SELECT id, parent, path, name FROM keys"); row.Next();) {
      Tally& tally = keys[row.NumberAt(0)];
      tally.parent = row.NumberAt(1);
      tally.own += KeyRowCost(row.NumberAt(0), row.TextAt(2), tally.parent, row.TextAt(3));
      if (tally.parent != 0) keys[tally.parent].shape += SubkeyShape(row.TextAt(3));
    }
    for (Query row = database_.Select("SELECT key, folded, name, value FROM entries");
         row.Next();) {
      Tally& tally = keys[row.NumberAt(0)];
      const KeyValue value = row.ValueAt(3);
      tally.own += ValueRowCost(row.NumberAt(0), row.TextAt(1), row.TextAt(2), value);
      tally.shape += ValueShape(row.TextAt(2), value);
    }
    std::map<std::int64_t, std::int64_t> sizes;
    for (const auto& [id, tally] : keys) {
      // A key lies deeper than the longest path allows only in a file that is damaged.
      std::size_t depth = 0;
      for (std::int64_t above = id; above != 0 && depth++ <= kMaxPathLength;) {
        sizes[above] += tally.own;
        const auto found = keys.find(above);
        above = found == keys.end() ? 0 : found->second.parent;
      }
    }
    for (const auto& [id, tally] : keys) {
      database_.Run(
          "UPDATE keys SET size = ?2, subkey_count = ?3, value_count = ?4, content_bytes = ?5 "
          "WHERE id = ?1",
          id, sizes[id], tally.shape.subkeys, tally.shape.values, tally.shape.bytes);
    }
  }

 private:
  // Whether Publish may take a draft that a writer left.
  enum class Draft { kTaken, kIgnored };

  static bool IsValid(const KeyEdit& edit) {
    const bool deletes_root =
        edit.kind == KeyEdit::Kind::kDeleteKey && CanonicalKeyPath(edit.path).empty();
    return edit.path.size() <= kMaxPathLength && edit.path.find(u'\0') == Text::npos &&
           !deletes_root;
  }

  static Text DraftOf(TextView copy) { return Concat(copy, u".new"); }

  // With a copy, the copy is written before the commit, so that a write that cannot be copied
  // fails whole, and it replaces the last one after the commit.
  HRESULT Apply(std::span<const KeyEdit> edits, const EditCheck& check, const Text* copy) {
    if (!std::ranges::all_of(edits, IsValid)) return E_INVALIDARG;
    const std::lock_guard lock(mutex_);
    const HRESULT applied = Catching([&] {
      // What the check refuses to commit, though it is no failure.
      struct NothingToCommit {};
      try {
        database_.Transaction("BEGIN IMMEDIATE", [&] {
          grown_.clear();
          growth_.clear();
          const std::int64_t revision = RevisionOf({}) + 1;
          Touch({}, revision);
          changed_.assign(edits.size(), false);
          for (std::size_t i = 0; i < edits.size(); ++i) changed_[i] = Apply(edits[i], revision);
          WriteGrowth();
          if (check) {
            std::ranges::sort(grown_);
            grown_.erase(std::unique(grown_.begin(), grown_.end()), grown_.end());
            View view(*this);
            const HRESULT checked = check(view, grown_);
            if (checked == S_FALSE) throw NothingToCommit{};
            Require(checked);
          }
          if (copy) WriteDraft(*copy, edits);
        });
      } catch (const NothingToCommit&) {
        return S_FALSE;
      }
      GiveSpaceBack();
      return S_OK;
    });
    if (!copy || applied == S_FALSE) return applied;
    if (Failed(applied)) {
      RemoveDraft(DraftOf(*copy));
      return applied;
    }
    // Only a rename is left to fail, and whoever hears the commit then makes the copy.
    if (const HRESULT replaced = Catching([&] {
          ReplaceCopy(*copy, Draft::kTaken);
          return S_OK;
        });
        Failed(replaced)) {
      trace::Error("cannot copy the registry: {}", trace::Code{replaced});
    }
    return S_OK;
  }

  // The tree as the edits leave it, from what was committed before them: nobody else commits
  // meanwhile, and the edits give the same revisions again.
  void WriteDraft(const Text& copy, std::span<const KeyEdit> edits) {
    const Text draft = DraftOf(copy);
    CopyInto(guard(), draft, "DELETE", Keeping::kDisposable);
    SqliteKeyTree target(draft);
    target.database().Execute("PRAGMA synchronous = OFF");
    Require(target.Apply(edits));
    // Opened to append nothing, so that it is readable from now on.
    Require(AppendToFile(draft, {}, Sharing::kReadable));
  }

  // Within the tree's mutex. Other writers wait meanwhile, so that copies replace each other in
  // the order of their commits. A draft that holds the last commit is moved into place; it is one
  // that a writer finished before its commit.
  void ReplaceCopy(const Text& copy, Draft draft_use) {
    const Text draft = DraftOf(copy);
    guard().Transaction("BEGIN IMMEDIATE", [&] {
      const std::int64_t committed = guard().Run("SELECT revision FROM keys WHERE path = ''");
      if (draft_use == Draft::kIgnored || RevisionOfFile(draft) != committed) {
        if (draft_use == Draft::kTaken && RevisionOfFile(copy) == committed) return;
        // A copy that a crash damages is made again when a writer next opens the tree.
        CopyInto(database_, draft, "DELETE", Keeping::kDisposable);
        Require(AppendToFile(draft, {}, Sharing::kReadable));
      }
      if (rename(NativePath(draft).c_str(), NativePath(copy).c_str()) != 0) {
        Require(ResultFromSystemError(errno));
      }
    });
  }

  Database& guard() {
    if (!guard_) guard_ = std::make_unique<Database>(file_);
    return *guard_;
  }

  static HRESULT Read(Database& database, const Text& key, KeyContents& out) {
    return Catching([&] {
      HRESULT read = S_OK;
      database.Transaction("BEGIN", [&] { read = ReadKey(database, key, out); });
      return read;
    });
  }

  // Within a transaction.
  static HRESULT ReadKey(Database& database, const Text& key, KeyContents& out) {
    KeyContents contents;
    const std::int64_t id = database.Run("SELECT id FROM keys WHERE path = ?", key);
    if (id == 0) return E_NOT_FOUND;
    for (Query row = database.Select("SELECT name FROM keys WHERE parent = ? ORDER BY path", id);
         row.Next();) {
      contents.subkeys.push_back(row.TextAt(0));
    }
    for (Query row = database.Select("SELECT name, value FROM entries WHERE key = ?", id);
         row.Next();) {
      contents.values.emplace_back(row.TextAt(0), row.ValueAt(1));
    }
    out = std::move(contents);
    return S_OK;
  }

  // What a check sees, inside the transaction of the edits.
  class View final : public KeyTreeView {
   public:
    explicit View(SqliteKeyTree& tree) : tree_(tree) {}

    HRESULT Read(TextView path, KeyContents& out) override {
      return ReadKey(tree_.database_, CanonicalKeyPath(path), out);
    }

    std::uint64_t Size(TextView path) override {
      return static_cast<std::uint64_t>(
          tree_.database_.Run("SELECT size FROM keys WHERE path = ?", CanonicalKeyPath(path)));
    }

    KeyShape Shape(TextView path) override {
      Query row = tree_.database_.Select(
          "SELECT subkey_count, value_count, content_bytes FROM keys WHERE path = ?",
          CanonicalKeyPath(path));
      if (!row.Next()) return {};
      return {static_cast<std::uint64_t>(row.NumberAt(0)),
              static_cast<std::uint64_t>(row.NumberAt(1)),
              static_cast<std::uint64_t>(row.NumberAt(2))};
    }

    const std::vector<bool>& Changed() override { return tree_.changed_; }

   private:
    SqliteKeyTree& tree_;
  };

  // Committed already, so that a failure here is only traced.
  void GiveSpaceBack() {
    Catching([&] {
      const std::int64_t pages = database_.Run("PRAGMA page_count");
      if (pages + kGiveBackPages <= peak_pages_) {
        database_.Run("PRAGMA wal_checkpoint(TRUNCATE)");
        peak_pages_ = pages;
      }
      peak_pages_ = std::max(peak_pages_, pages);
      return S_OK;
    });
  }

  std::int64_t IdOf(TextView key) {
    return database_.Run("SELECT id FROM keys WHERE path = ?", key);
  }

  std::int64_t RevisionOf(TextView key) {
    return database_.Run("SELECT revision FROM keys WHERE path = ?", key);
  }

  void Touch(TextView key, std::int64_t revision) {
    database_.Run("UPDATE keys SET revision = ?2 WHERE path = ?1", key, revision);
  }

  // Adds to the size of the key and of each key above it, once the edits are done.
  void Grow(TextView key, std::int64_t bytes) {
    if (bytes != 0) growth_[Text(key)] += bytes;
  }

  // Each key's size is written once, however many of the edits changed it or a key below it.
  void WriteGrowth() {
    std::map<Text, std::int64_t> totals;
    for (const auto& [key, bytes] : growth_) {
      totals[Text()] += bytes;
      for (std::size_t end = 0; !key.empty() && end != Text::npos;) {
        end = key.find(u'\\', end + 1);
        totals[key.substr(0, end)] += bytes;
      }
    }
    growth_.clear();
    for (const auto& [key, bytes] : totals) {
      if (bytes != 0) database_.Run("UPDATE keys SET size = size + ?2 WHERE path = ?1", key, bytes);
    }
  }

  // What a key holds itself, or the change to that.
  struct ShapeChange {
    ShapeChange& operator+=(const ShapeChange& other) {
      subkeys += other.subkeys;
      values += other.values;
      bytes += other.bytes;
      return *this;
    }
    ShapeChange operator-() const { return {-subkeys, -values, -bytes}; }

    std::int64_t subkeys = 0;
    std::int64_t values = 0;
    std::int64_t bytes = 0;
  };

  // Two bytes for each code unit of a text, one for each byte of binary data, and none for a
  // number, as KeyShape counts them.
  static std::int64_t ContentBytes(TextView name) {
    return static_cast<std::int64_t>(name.size() * sizeof(char16_t));
  }
  static ShapeChange SubkeyShape(TextView name) { return {1, 0, ContentBytes(name)}; }
  static ShapeChange ValueShape(TextView name, const KeyValue& value) {
    std::int64_t bytes = ContentBytes(name);
    if (const auto* text = std::get_if<Text>(&value)) bytes += ContentBytes(*text);
    if (const auto* data = std::get_if<Bytes>(&value))
      bytes += static_cast<std::int64_t>(data->size());
    return {0, 1, bytes};
  }

  void Reshape(std::int64_t key, const ShapeChange& change) {
    database_.Run(
        "UPDATE keys SET subkey_count = subkey_count + ?2, value_count = value_count + ?3, "
        "content_bytes = content_bytes + ?4 WHERE id = ?1",
        key, change.subkeys, change.values, change.bytes);
  }

  const RowLayout& layout() {
    if (!layout_) layout_.emplace(database_.Run("PRAGMA page_size"));
    return *layout_;
  }

  // A key's row, with its entries in the indexes of paths and of parents. Its numbers that change
  // count as RecordColumn::AnyNumber, so that the row costs the same as long as it lasts.
  std::int64_t KeyRowCost(std::int64_t id, TextView path, std::int64_t parent, TextView name) {
    const auto path_bytes = ToUtf8(path).size();
    const auto changing = RecordColumn::AnyNumber();
    return layout().TableRow(
               id, {RecordColumn::Null(), RecordColumn::Text(path_bytes),
                    RecordColumn::Number(parent), RecordColumn::Text(ToUtf8(name).size()), changing,
                    changing, changing, changing, changing}) +  // Revision, size, shape.
           layout().IndexRow({RecordColumn::Text(path_bytes), RecordColumn::Number(id)}) +
           layout().IndexRow({RecordColumn::Number(parent), RecordColumn::Number(id)});
  }

  std::int64_t ValueRowCost(std::int64_t key, TextView folded, TextView name,
                            const KeyValue& value) {
    RecordColumn stored = RecordColumn::Null();
    if (const auto* number = std::get_if<DWORD>(&value)) stored = RecordColumn::Number(*number);
    if (const auto* text = std::get_if<Text>(&value))
      stored = RecordColumn::Text(ToUtf8(*text).size());
    if (const auto* data = std::get_if<Bytes>(&value)) stored = RecordColumn::Blob(data->size());
    return layout().IndexRow({RecordColumn::Number(key), RecordColumn::Text(ToUtf8(folded).size()),
                              RecordColumn::Text(ToUtf8(name).size()), stored});
  }

  // A value as it is stored: the writer's spelling of its name, and the value.
  struct StoredValue {
    Text name;
    KeyValue value;
    bool set_by = false;  // Whether the edit would store it as it is.
  };

  std::optional<StoredValue> Find(std::int64_t key, TextView folded,
                                  const KeyEdit* edit = nullptr) {
    Query row = database_.Select("SELECT name, value FROM entries WHERE key = ? AND folded = ?",
                                 key, folded);
    if (!row.Next()) return std::nullopt;
    const bool set_by = edit && row.Utf8At(0) == ToUtf8(edit->name) && row.Holds(1, edit->value);
    return StoredValue{row.TextAt(0), row.ValueAt(1), set_by};
  }

  // Gives the key's id.
  std::int64_t CreateKey(TextView path, std::int64_t revision) {
    if (const std::int64_t id = IdOf(CanonicalKeyPath(path)); id != 0) return id;
    Text parent;
    std::int64_t parent_id = IdOf(parent);
    for (const TextView name : Split(path, u'\\')) {
      if (name.empty()) continue;
      Text key = parent.empty() ? ToUpper(name) : Concat(parent, u"\\", ToUpper(name));
      std::int64_t id = IdOf(key);
      if (id == 0) {
        database_.Run(
            "INSERT INTO keys(path, parent, name, revision, size) VALUES(?1, ?2, ?3, ?4, 0)", key,
            parent_id, name, revision);
        id = database_.LastRowid();
        Grow(key, KeyRowCost(id, key, parent_id, name));
        Reshape(parent_id, SubkeyShape(name));
        Touch(parent, revision);
        grown_.push_back(parent);
      }
      parent = std::move(key);
      parent_id = id;
    }
    return parent_id;
  }

  // Whether it changed anything.
  bool Apply(const KeyEdit& edit, std::int64_t revision) {
    const Text key = CanonicalKeyPath(edit.path);
    switch (edit.kind) {
      case KeyEdit::Kind::kCreateKey: {
        const bool was_there = IdOf(key) != 0;
        CreateKey(edit.path, revision);
        return !was_there;
      }
      case KeyEdit::Kind::kDeleteKey: {
        if (IdOf(key) == 0) return false;
        WriteGrowth();
        std::int64_t parent = 0;
        Text name;
        std::int64_t size = 0;
        {
          Query row = database_.Select("SELECT parent, name, size FROM keys WHERE path = ?", key);
          row.Next();
          parent = row.NumberAt(0);
          name = row.TextAt(1);
          size = row.NumberAt(2);
        }
        database_.Run(
            "DELETE FROM entries WHERE key IN (SELECT id FROM keys WHERE " ZV_IN_SUBTREE ")", key);
        database_.Run("DELETE FROM keys WHERE " ZV_IN_SUBTREE, key);
        Grow(ParentOf(key), -size);
        Reshape(parent, -SubkeyShape(name));
        Touch(ParentOf(key), revision);
        return true;
      }
      case KeyEdit::Kind::kSetValue: {
        const std::int64_t id = CreateKey(edit.path, revision);
        const Text folded = ToUpper(edit.name);
        const std::optional<StoredValue> before = Find(id, folded, &edit);
        if (before && before->set_by) return false;
        std::visit(
            [&](const auto& value) {
              database_.Run("REPLACE INTO entries VALUES(?, ?, ?, ?)", id, folded, edit.name,
                            value);
            },
            edit.value);
        ShapeChange change = ValueShape(edit.name, edit.value);
        std::int64_t growth = ValueRowCost(id, folded, edit.name, edit.value);
        if (before) {
          change += -ValueShape(before->name, before->value);
          growth -= ValueRowCost(id, folded, before->name, before->value);
        }
        Grow(key, growth);
        Reshape(id, change);
        Touch(key, revision);
        grown_.push_back(key);
        return true;
      }
      case KeyEdit::Kind::kDeleteValue: {
        const std::int64_t id = IdOf(key);
        const Text folded = ToUpper(edit.name);
        const std::optional<StoredValue> before = id == 0 ? std::nullopt : Find(id, folded);
        if (!before) return false;
        database_.Run("DELETE FROM entries WHERE key = ? AND folded = ?", id, folded);
        Grow(key, -ValueRowCost(id, folded, before->name, before->value));
        Reshape(id, -ValueShape(before->name, before->value));
        Touch(key, revision);
        return true;
      }
    }
    return false;
  }

  const Text file_;
  const Access access_;
  std::mutex mutex_;
  Database database_;
  std::mutex reader_mutex_;
  std::unique_ptr<Database> reader_;     // Opened by the first read.
  std::unique_ptr<Database> guard_;      // Holds other writers off while a copy is made.
  std::vector<Text> grown_;              // Of the edits being applied.
  std::vector<bool> changed_;            // By each of them.
  std::map<Text, std::int64_t> growth_;  // Of their keys' sizes, not yet written.
  std::int64_t peak_pages_ = 0;          // Since the file was last cut to its size.
  std::optional<RowLayout> layout_;      // Of the file's pages, once it is needed.
};

// Whether a write-ahead log breaks off before commits of its own. SQLite reads a log up to its
// first frame that does not hold together and drops the rest without a word, and with them commits
// that were acknowledged. Beyond the last commit there may be frames that are no damage: those of
// an older log that a newer one has not yet overwritten, which carry another salt, and those that
// a write which was undone had spilled, which end in no commit.
//
// The log's header and each frame's header hold 32-bit words, most significant byte first; the two
// checksums run over the header up to them, and on through each frame's first 8 bytes and page.
bool LogBreaksOff(std::string_view log) {
  constexpr std::size_t kHeaderSize = 32;
  constexpr std::size_t kPageSizeAt = 8;
  constexpr std::size_t kSaltAt = 16;       // Two words, in the header and in each frame.
  constexpr std::size_t kHeaderSumAt = 24;  // Two words.
  constexpr std::size_t kFrameHeaderSize = 24;
  constexpr std::size_t kCommitSizeAt = 4;  // In a frame: the file's pages once it commits.
  constexpr std::size_t kFrameSaltAt = 8;
  constexpr std::size_t kFrameSumAt = 16;
  constexpr std::size_t kSummedFrameHeader = 8;
  constexpr std::uint32_t kMagic = 0x377F0682;  // Its lowest bit says big-endian checksums.
  const auto word = [&](std::size_t at, bool big_endian = true) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<std::uint8_t>(log[at + (big_endian ? i : 3 - i)]);
      value = value << 8 | byte;
    }
    return value;
  };
  if (log.size() < kHeaderSize || (word(0) & ~1U) != kMagic) return false;
  const bool big_endian = (word(0) & 1U) != 0;
  struct Sum {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
  };
  const auto add = [&](Sum sum, std::size_t at, std::size_t size) {
    for (std::size_t i = at; i + 8 <= at + size; i += 8) {
      sum.first += word(i, big_endian) + sum.second;
      sum.second += word(i + 4, big_endian) + sum.first;
    }
    return sum;
  };
  const std::size_t frame_size = kFrameHeaderSize + word(kPageSizeAt);
  const auto salted = [&](std::size_t frame) {
    return word(frame + kFrameSaltAt) == word(kSaltAt) &&
           word(frame + kFrameSaltAt + 4) == word(kSaltAt + 4);
  };
  Sum sum = add({}, 0, kHeaderSumAt);
  if (sum.first != word(kHeaderSumAt) || sum.second != word(kHeaderSumAt + 4))
    return log.size() >= kHeaderSize + frame_size;
  std::size_t frame = kHeaderSize;
  for (; frame + frame_size <= log.size(); frame += frame_size) {
    sum = add(add(sum, frame, kSummedFrameHeader), frame + kFrameHeaderSize,
              frame_size - kFrameHeaderSize);
    if (!salted(frame) || sum.first != word(frame + kFrameSumAt) ||
        sum.second != word(frame + kFrameSumAt + 4)) {
      break;
    }
  }
  for (frame += frame_size; frame + frame_size <= log.size(); frame += frame_size) {
    const bool commits = word(frame + kCommitSizeAt) != 0;
    if (salted(frame) && commits) return true;
  }
  return false;
}

HRESULT OpenFile(TextView file, std::unique_ptr<SqliteKeyTree>& out,
                 Access access = Access::kReadWrite) {
  FileInfo info;
  if (const HRESULT found = GetFileInfo(file, info); Failed(found)) return found;
  if (info.size == 0) return E_FILE_CORRUPT;  // SQLite would take it for a new database.
  return Catching([&] {
    auto tree = std::make_unique<SqliteKeyTree>(file, access);
    tree->database().WriteBackOnClose(false);
    if (tree->database().Run("PRAGMA application_id") != kApplicationId) return E_FILE_CORRUPT;
    tree->database().Execute(
        fmt::format("PRAGMA synchronous = FULL; PRAGMA wal_autocheckpoint = {}; "
                    "PRAGMA journal_size_limit = {}",
                    kCheckpointPages, kKeptLogBytes)
            .c_str());
    out = std::move(tree);
    return S_OK;
  });
}

// Follows the copies that Publish makes, one after another.
class CopyKeyTree final : public KeyTree {
 public:
  explicit CopyKeyTree(TextView file) : file_(file) {}
  using KeyTree::Apply;

  HRESULT Read(TextView path, KeyContents& out) override {
    const std::lock_guard lock(mutex_);
    const HRESULT current = Refresh();
    return Failed(current) ? current : tree_->Read(path, out);
  }

  HRESULT Apply(std::span<const KeyEdit> /*edits*/, const EditCheck& /*check*/) override {
    return E_ACCESSDENIED;
  }
  HRESULT ApplyAndPublish(std::span<const KeyEdit> /*edits*/, TextView /*copy*/) override {
    return E_ACCESSDENIED;
  }
  HRESULT WriteBack() override { return S_OK; }

  std::optional<std::int64_t> Revision(TextView path, bool subtree) override {
    const std::lock_guard lock(mutex_);
    if (Failed(Refresh())) return std::nullopt;
    return tree_->Revision(path, subtree);
  }

  HRESULT Publish(TextView /*copy*/) override { return E_ACCESSDENIED; }

 private:
  // A copy that has been replaced has another file number.
  HRESULT Refresh() {
    struct stat current {};
    if (stat(NativePath(file_).c_str(), &current) != 0) return ResultFromSystemError(errno);
    if (tree_ && current.st_ino == inode_ && current.st_dev == device_) return S_OK;
    std::unique_ptr<SqliteKeyTree> tree;
    if (const HRESULT opened = OpenFile(file_, tree, Access::kCopy); Failed(opened)) return opened;
    tree_ = std::move(tree);
    inode_ = current.st_ino;
    device_ = current.st_dev;
    return S_OK;
  }

  const Text file_;
  std::mutex mutex_;
  std::unique_ptr<SqliteKeyTree> tree_;
  ino_t inode_ = 0;
  dev_t device_ = 0;
};

}  // namespace

const KeyValue* KeyContents::Find(TextView name) const {
  for (const auto& [candidate, value] : values) {
    if (EqualsIgnoreCase(candidate, name)) return &value;
  }
  return nullptr;
}

Text CanonicalKeyPath(TextView path) {
  Text canonical;
  for (const TextView name : Split(path, u'\\')) {
    if (name.empty()) continue;
    if (!canonical.empty()) canonical += u'\\';
    canonical += ToUpper(name);
  }
  return canonical;
}

bool IsWithinKey(TextView path, TextView ancestor) {
  return path.starts_with(ancestor) &&
         (ancestor.empty() || path.size() == ancestor.size() || path[ancestor.size()] == u'\\');
}

HRESULT KeyTree::Create(TextView file, Sharing sharing, std::span<const KeyEdit> contents) {
  if (FileExists(file)) return E_ALREADY_EXISTS;
  const Text draft = Concat(file, u".new");
  for (const Text& leftover : {draft, Concat(draft, u"-journal"), Concat(file, u"-journal"),
                               Concat(file, u"-wal"), Concat(file, u"-shm")}) {
    RemoveFile(leftover);
  }
  if (const HRESULT made = AppendToFile(draft, {}, sharing); Failed(made)) return made;
  const HRESULT filled = Catching([&] {
    SqliteKeyTree tree(draft);
    tree.database().Execute(
        fmt::format("PRAGMA auto_vacuum = {}; BEGIN; PRAGMA application_id = {}; "
                    "PRAGMA user_version = {}; {}",
                    kFullAutoVacuum, kApplicationId, kFormat, kSchema)
            .c_str());
    tree.Recount();
    tree.database().Execute("COMMIT");
    const HRESULT applied = tree.Apply(contents);
    // A write-ahead log makes commits quicker, but its readers need to write beside the file.
    if (sharing == Sharing::kPrivate) tree.database().Execute("PRAGMA journal_mode = WAL");
    return applied;
  });
  return Failed(filled) ? filled : RenameFile(draft, file);
}

HRESULT KeyTree::Open(TextView file, std::unique_ptr<KeyTree>& out) {
  std::unique_ptr<SqliteKeyTree> tree;
  if (const HRESULT opened = OpenFile(file, tree); Failed(opened)) return opened;
  tree->database().WriteBackOnClose(true);
  // A file made before it gave space back learns to, once, where the caller may write it.
  Catching([&] {
    if (tree->database().Run("PRAGMA auto_vacuum") != kFullAutoVacuum) {
      tree->database().Execute(
          fmt::format("PRAGMA auto_vacuum = {}; VACUUM", kFullAutoVacuum).c_str());
    }
    return S_OK;
  });
  if (const HRESULT converted = Catching([&] {
        tree->Convert();
        return S_OK;
      });
      Failed(converted)) {
    return converted;
  }
  out = std::move(tree);
  return S_OK;
}

HRESULT KeyTree::MakePrivate(TextView file) {
  const auto others_may_open = [&] {
    struct stat status {};
    return stat(NativePath(file).c_str(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO));
  };
  if (!others_may_open()) return S_OK;
  std::unique_ptr<SqliteKeyTree> tree;
  if (const HRESULT opened = OpenFile(file, tree); Failed(opened)) return opened;
  const Text draft = Concat(file, u".new");
  return Catching([&] {
    Database guard(file);
    guard.Transaction("BEGIN IMMEDIATE", [&] {
      // Another process may have done it meanwhile, and this one then holds the old file.
      if (!others_may_open()) return;
      CopyInto(tree->database(), draft, "WAL", Keeping::kDurable);
      Require(RenameFile(draft, file));
    });
    return S_OK;
  });
}

HRESULT KeyTree::OpenCopy(TextView copy, std::unique_ptr<KeyTree>& out) {
  out = std::make_unique<CopyKeyTree>(copy);
  return S_OK;
}

HRESULT KeyTree::Verify(TextView file) {
  std::unique_ptr<SqliteKeyTree> tree;
  if (const HRESULT opened = OpenFile(file, tree); Failed(opened)) return opened;
  return Catching([&] {
    Database& database = tree->database();
    HRESULT verdict = S_OK;
    const auto check = [&] {
      std::string log;
      if (FileExists(Concat(file, u"-wal"))) Require(ReadFile(Concat(file, u"-wal"), log));
      const bool sound = [&] {
        Query checked = database.Select("PRAGMA quick_check");
        return checked.Next() && checked.TextAt(0) == u"ok";
      }();
      verdict = sound && !LogBreaksOff(log) ? S_OK : E_FILE_CORRUPT;
    };
    // Its writers then leave the log as it is while it is read.
    const bool logged = [&] {
      Query mode = database.Select("PRAGMA journal_mode");
      return mode.Next() && mode.TextAt(0) == u"wal";
    }();
    if (logged) {
      database.Transaction("BEGIN IMMEDIATE", check);
    } else {
      check();
    }
    return verdict;
  });
}

HRESULT KeyTree::CreateFrom(TextView file, TextView copy) {
  if (FileExists(file)) return E_ALREADY_EXISTS;
  if (const HRESULT sound = Verify(copy); Failed(sound)) return sound;
  std::unique_ptr<SqliteKeyTree> source;
  if (const HRESULT opened = OpenFile(copy, source, Access::kCopy); Failed(opened)) return opened;
  const Text draft = Concat(file, u".new");
  return Catching([&] {
    for (const Text& leftover :
         {Concat(file, u"-journal"), Concat(file, u"-wal"), Concat(file, u"-shm")}) {
      RemoveFile(leftover);
    }
    CopyInto(source->database(), draft, "WAL", Keeping::kDurable);
    Require(RenameFile(draft, file));
    return S_OK;
  });
}

}  // namespace zv::os
