// The key tree on SQLite: its keys and values in two tables, each key's size and shape kept as it
// changes, the writes in transactions and the copies that readers of the registry follow. Its
// format lies in key_tree_format.h, its rows' cost in key_tree_rows.h, its way into SQLite in
// sqlite_database.h and its log's damage check in write_ahead_log.h.
#include "platform/os/key_tree.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/os/key_tree_format.h"
#include "platform/os/key_tree_rows.h"
#include "platform/os/sqlite_database.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "platform/os/write_ahead_log.h"

namespace zv::os {
namespace {

constexpr std::int64_t kApplicationId = 0x7A764B54;  // "zvKT"
constexpr std::size_t kMaxPathLength = 4096;
// What the write-ahead log keeps of its size once it has been written back.
constexpr int kKeptLogBytes = 1 << 20;
// The file gives back the pages of what is deleted at each commit...
constexpr int kFullAutoVacuum = 1;
// ...once the log is written back into it, which is done at once when this much has gone.
constexpr std::int64_t kGiveBackPages = 128;
// Pages in the log before a commit writes them back into the file.
constexpr int kCheckpointPages = 100;

// ']' follows the backslash, so this is the key ?1 and everything below it.
#define ZV_IN_SUBTREE "(path = ?1 OR (path > ?1 || '\\' AND path < ?1 || ']'))"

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
  for (const Text& file :
       {draft, Concat(draft, u"-journal"), Concat(draft, u"-wal"), Concat(draft, u"-shm")}) {
    RemoveFile(file);
  }
}

// A tree made in memory, such as a copy of an older format read converted, has no file that a
// second connection could open.
constexpr char16_t kInMemory[] = u":memory:";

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
    if (access_ == Access::kCopy || file_ == kInMemory) {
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
      ConvertTables(database_, format);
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
          Bound(check);
          for (std::size_t i = 0; i < edits.size(); ++i) {
            changed_[i] = Apply(edits[i], revision);
            KeepToBound();
          }
          WriteGrowth();
          if (check.whole) {
            std::ranges::sort(grown_);
            grown_.erase(std::unique(grown_.begin(), grown_.end()), grown_.end());
            View view(*this);
            const HRESULT checked = check.whole(view, grown_);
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
    if (bytes == 0) return;
    growth_[Text(key)] += bytes;
    if (!bound_ || !IsWithinKey(key, bound_->key)) return;
    bound_->size += bytes;
    bound_->grown |= bytes > 0;
  }

  void Bound(const EditCheck& check) {
    bound_.reset();
    if (check.bounded_key.empty()) return;
    const Text key = CanonicalKeyPath(check.bounded_key);
    const std::int64_t size = database_.Run("SELECT size FROM keys WHERE path = ?", key);
    bound_ = {key, size, static_cast<std::int64_t>(check.most_size)};
  }

  // After each edit, so that a run past its bound costs no more than the edit that passed it.
  void KeepToBound() {
    if (!bound_ || !std::exchange(bound_->grown, false) || bound_->size <= bound_->most) return;
    Require(E_NOT_ENOUGH_QUOTA);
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
  struct EditBound {
    Text key;
    std::int64_t size;  // As the edits so far leave it.
    std::int64_t most;
    bool grown = false;  // By the edit under way.
  };
  std::optional<EditBound> bound_;
  std::int64_t peak_pages_ = 0;      // Since the file was last cut to its size.
  std::optional<RowLayout> layout_;  // Of the file's pages, once it is needed.
};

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
    // A copy of an older format, which no writer has converted yet, is read converted in memory.
    if (const HRESULT read = Catching([&] {
          if (tree->database().Run("PRAGMA user_version") >= kFormat) return S_OK;
          auto converted = std::make_unique<SqliteKeyTree>(kInMemory);
          CopyWhole(tree->database(), converted->database());
          converted->Convert();
          tree = std::move(converted);
          return S_OK;
        });
        Failed(read)) {
      return read;
    }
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
  const std::string native = NativePath(file);
  struct stat before {};
  if (stat(native.c_str(), &before) != 0 || !(before.st_mode & (S_IRWXG | S_IRWXO))) return S_OK;
  // Closed first, so that the log and shared memory that opening it makes are private too: a
  // lock that another user could take on them would hold up every writer of the private copy.
  if (chmod(native.c_str(), before.st_mode & S_IRWXU) != 0) return ResultFromSystemError(errno);
  const auto still_the_old_file = [&] {
    struct stat status {};
    return stat(native.c_str(), &status) == 0 && status.st_ino == before.st_ino;
  };
  std::unique_ptr<SqliteKeyTree> tree;
  if (const HRESULT opened = OpenFile(file, tree); Failed(opened)) return opened;
  const Text draft = Concat(file, u".new");
  return Catching([&] {
    Database guard(file);
    guard.Transaction("BEGIN IMMEDIATE", [&] {
      // Another process may have done it meanwhile, and this one then holds the old file.
      if (!still_the_old_file()) return;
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
