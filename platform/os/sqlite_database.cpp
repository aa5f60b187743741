#include "platform/os/sqlite_database.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/os/descriptor.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv::os {
namespace {

constexpr int kBusyTimeoutMs = 10000;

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

// A copy is named by a URI, which can say that it needs no locks.
std::string CopyUri(TextView file) {
  std::string uri = "file:";
  for (const char c : NativePath(file)) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._~-", c);
    uri += plain ? std::string(1, c) : fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  return uri + "?immutable=1";
}

}  // namespace

void Check(int code, sqlite3* handle) {
  if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) {
    throw SqliteError{code, handle ? sqlite3_system_errno(handle) : 0};
  }
}

void Require(HRESULT result) {
  if (Failed(result)) throw Failure{result};
}

HRESULT Traced(const SqliteError& error) {
  trace::Error("key tree: {} (errno {})", sqlite3_errstr(error.code), error.system_error);
  return ToResult(error);
}

Query::~Query() { sqlite3_reset(statement_); }

bool Query::Next() {
  const int code = sqlite3_step(statement_);
  Check(code, sqlite3_db_handle(statement_));
  return code == SQLITE_ROW;
}

std::int64_t Query::NumberAt(int column) const { return sqlite3_column_int64(statement_, column); }

std::string_view Query::Utf8At(int column) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

Text Query::TextAt(int column) const { return FromUtf8(Utf8At(column)); }

KeyValue Query::ValueAt(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER: return static_cast<DWORD>(NumberAt(column));
    case SQLITE_TEXT: return TextAt(column);
    default: {
      const std::string_view raw = Utf8At(column);
      return Bytes(raw.begin(), raw.end());
    }
  }
}

bool Query::Holds(int column, const KeyValue& value) const {
  const int type = sqlite3_column_type(statement_, column);
  if (const auto* number = std::get_if<DWORD>(&value)) {
    return type == SQLITE_INTEGER && NumberAt(column) == *number;
  }
  if (const auto* text = std::get_if<Text>(&value)) {
    return type == SQLITE_TEXT && Utf8At(column) == ToUtf8(*text);
  }
  const Bytes& bytes = std::get<Bytes>(value);
  return type == SQLITE_BLOB &&
         Utf8At(column) ==
             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void Query::Bind(int index, std::int64_t number) {
  Check(sqlite3_bind_int64(statement_, index, number), sqlite3_db_handle(statement_));
}

void Query::Bind(int index, TextView text) {
  const std::string narrow = ToUtf8(text);
  Check(sqlite3_bind_text64(statement_, index, narrow.data(), narrow.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8),
        sqlite3_db_handle(statement_));
}

void Query::Bind(int index, const Bytes& bytes) {
  Check(bytes.empty()
            ? sqlite3_bind_zeroblob(statement_, index, 0)
            : sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT),
        sqlite3_db_handle(statement_));
}

namespace {

// SQLite gives the log and the shared memory that it makes the mode of their database, but one
// left from before keeps its own, and whoever may open it may lock it.
void MatchCompanions(TextView file) {
  const std::string native = NativePath(file);
  struct stat database {};
  if (stat(native.c_str(), &database) != 0) return;
  for (const char* suffix : {"-wal", "-shm"}) {
    const Descriptor companion(
        open((native + suffix).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!companion || fstat(companion.get(), &status) != 0) continue;
    if ((status.st_mode & 0777) != (database.st_mode & 0777)) {
      static_cast<void>(fchmod(companion.get(), database.st_mode & 0777));
    }
  }
}

}  // namespace

Database::Database(TextView file, Access access) {
  if (access != Access::kCopy) MatchCompanions(file);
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

void Database::WriteBackOnClose(bool allowed) {
  sqlite3_db_config(handle_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, allowed ? 0 : 1, nullptr);
}

std::int64_t Database::LastRowid() const { return sqlite3_last_insert_rowid(handle_.get()); }

void Database::Execute(const char* script) {
  Check(sqlite3_exec(handle_.get(), script, nullptr, nullptr, nullptr), handle_.get());
}

sqlite3_stmt* Database::Prepared(const char* sql) {
  Statement& statement = statements_[sql];
  if (!statement) {
    sqlite3_stmt* prepared = nullptr;
    Check(sqlite3_prepare_v2(handle_.get(), sql, -1, &prepared, nullptr), handle_.get());
    statement.reset(prepared);
  }
  return statement.get();
}

void Database::RollBack() { sqlite3_exec(handle_.get(), "ROLLBACK", nullptr, nullptr, nullptr); }

void Database::Closer::operator()(sqlite3* handle) const { sqlite3_close(handle); }
void Database::Closer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

void CopyWhole(Database& source, Database& target) {
  sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
  if (!backup) Check(sqlite3_errcode(target.handle()), target.handle());
  const int copied = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  Check(copied == SQLITE_DONE ? SQLITE_OK : copied, target.handle());
}

void CopyInto(Database& source, const Text& draft, const char* journal_mode, Keeping keeping) {
  for (const Text& leftover :
       {draft, Concat(draft, u"-journal"), Concat(draft, u"-wal"), Concat(draft, u"-shm")}) {
    RemoveFile(leftover);
  }
  Require(AppendToFile(draft, {}, Sharing::kPrivate));
  Database target(draft);
  if (keeping == Keeping::kDisposable) target.Execute("PRAGMA synchronous = OFF");
  CopyWhole(source, target);
  target.Execute(fmt::format("PRAGMA journal_mode = {}", journal_mode).c_str());
}

}  // namespace zv::os
