// What every test may need: a root of its own, patience, and readable failure messages.
#pragma once

#include <gmock/gmock.h>

#include <functional>

#include "platform/kq/property_bag.h"
#include "platform/kq/result.h"
#include "platform/os/hresult.h"

namespace zv {

void PrintTo(const PropertyBag& bag, std::ostream* out);
void PrintTo(const Value& value, std::ostream* out);
void PrintTo(const Guid& guid, std::ostream* out);
void PrintTo(const SystemTime& time, std::ostream* out);
void PrintTo(Result result, std::ostream* out);

namespace test {

// How long a test waits, in real time, for what is bound to happen. Only a failure takes that long.
inline constexpr Duration kPatience = 30s;

// True as soon as the condition is. A ManualClock does not affect it.
[[nodiscard]] bool Eventually(const std::function<bool()>& condition);

// Waits until `read` gives `expected`, and says what it gave otherwise.
template <class Read, class Expected>
testing::AssertionResult Becomes(const Read& read, const Expected& expected) {
  if (Eventually([&] { return read() == expected; })) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "it is " << testing::PrintToString(read()) << ", not "
                                     << testing::PrintToString(expected);
}

// A new folder that is this process's root, and that holds its user's data, until it goes. It
// gives back the environment as it found it, so that what one test sets reaches no later test.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();

  // Beside the root, for a test's own files.
  Text Path(TextView name) const;

 private:
  std::vector<std::string> environment_;
  std::string folder_;
};

struct LoggedEvent {
  std::string code;  // "-" for a plain failure.
  DWORD sub_code;
  HRESULT result;
  std::string flags = "001";

  friend bool operator==(const LoggedEvent&, const LoggedEvent&) = default;
  friend void PrintTo(const LoggedEvent& event, std::ostream* out);
};

// The root's error-event log so far, with each repeat that a line counts as an event of its own.
std::vector<LoggedEvent> ErrorEvents();

// The settings store's first format, in which each value lay under its key's path, before its rows.
#define ZV_STORE_FORMAT_0                                                                      \
  "PRAGMA auto_vacuum = 1; PRAGMA application_id = 2054572884;"                                \
  "CREATE TABLE keys(path TEXT PRIMARY KEY, parent TEXT, name TEXT, revision INTEGER) "        \
  "WITHOUT ROWID;"                                                                             \
  "CREATE INDEX keys_by_parent ON keys(parent);"                                               \
  "CREATE TABLE entries(path TEXT, folded TEXT, name TEXT, value, PRIMARY KEY(path, folded)) " \
  "WITHOUT ROWID;"

}  // namespace test
}  // namespace zv
