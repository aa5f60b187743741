// The key tree's way into SQLite, the only code that calls it: a connection with its prepared
// statements, one execution of a statement, transactions, and copies of a whole file. SQLite's
// errors, and failures of ours, are exceptions inside, which Catching turns into HRESULTs. A
// connection belongs to one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <string_view>

#include "platform/os/hresult.h"
#include "platform/os/key_value.h"
#include "platform/os/types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zv::os {

struct SqliteError {
  int code;
  int system_error;  // errno, where the system had a say.
};

// Throws SqliteError for a code that is not success, a row or done.
void Check(int code, sqlite3* handle);

// A failure of ours, or a check's refusal, which undoes a transaction as an SQLite error would.
struct Failure {
  HRESULT result;
};

void Require(HRESULT result);

// Traces the error, and gives its HRESULT.
HRESULT Traced(const SqliteError& error);

template <class Body>
HRESULT Catching(const Body& body) {
  try {
    return body();
  } catch (const SqliteError& error) {
    return Traced(error);
  } catch (const Failure& failure) {
    return failure.result;
  }
}

// How a file is opened: to read and write it, or as a copy that never changes.
enum class Access { kReadWrite, kCopy };

// One execution of a prepared statement.
class Query {
 public:
  template <class... Args>
  explicit Query(sqlite3_stmt* statement, const Args&... args) : statement_(statement) {
    [[maybe_unused]] int index = 0;
    (Bind(++index, args), ...);
  }
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool Next();

  std::int64_t NumberAt(int column) const;
  std::string_view Utf8At(int column) const;
  Text TextAt(int column) const;
  KeyValue ValueAt(int column) const;

  // Whether the column holds what storing the value would: the same type and the same bytes.
  bool Holds(int column, const KeyValue& value) const;

 private:
  void Bind(int index, std::int64_t number);
  void Bind(int index, TextView text);
  void Bind(int index, const Bytes& bytes);

  sqlite3_stmt* statement_;
};

class Database {
 public:
  explicit Database(TextView file, Access access = Access::kReadWrite);

  // Closing writes the log back into the file, which must not happen to one that may be damaged.
  void WriteBackOnClose(bool allowed);

  sqlite3* handle() const { return handle_.get(); }

  std::int64_t LastRowid() const;

  void Execute(const char* script);

  // `sql` is a literal: its address finds the prepared statement again.
  template <class... Args>
  Query Select(const char* sql, const Args&... args) {
    return Query(Prepared(sql), args...);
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
      RollBack();
      throw;
    }
  }

 private:
  sqlite3_stmt* Prepared(const char* sql);
  void RollBack();

  struct Closer {
    void operator()(sqlite3* handle) const;
    void operator()(sqlite3_stmt* statement) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, Closer>;

  std::unique_ptr<sqlite3, Closer> handle_;
  std::map<const char*, Statement> statements_;
};

// Copies what `source` has committed over all that `target` holds.
void CopyWhole(Database& source, Database& target);

// Whether a copy must survive a crash.
enum class Keeping { kDurable, kDisposable };

// Writes what `source` has committed to a new file that nobody else can open meanwhile. SQLite
// copies nothing from a connection that is writing, so a caller that must hold other writers off
// holds a write transaction on another connection.
void CopyInto(Database& source, const Text& draft, const char* journal_mode, Keeping keeping);

}  // namespace zv::os
