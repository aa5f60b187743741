// kqSet.dll: the suite's settings store, a tree of keys with named values. Paths are joined by
// backslashes; paths and names compare without regard to case. A key object belongs to one thread
// at a time; a manager may be shared.
//
// Results are those of the object model: rc::kNotFound for a missing key or value,
// rc::kTypeMismatch for a value of another type, rc::kAccessDenied, rc::kServiceNotRunning.
#pragma once

#include <vector>

#include "platform/kq/interface.h"
#include "platform/kq/property_bag.h"
#include "platform/os/key_tree.h"

namespace zv {

inline constexpr TextView kSettingsModule = u"kqSet.dll";

// A manager for the store of the running service, and one for a file of its own.
inline constexpr Guid kSettingsManagerClass = "{4F3E0BE1-5FE1-4C22-859B-A6FB7586B828}"_guid;
inline constexpr Guid kSettingsFileManagerClass = "{A91C8C44-02B9-4B02-97B6-6196893C6F2B}"_guid;

// The IService that serves the store, its file, and the name that exists while it runs.
inline constexpr Guid kSettingsServiceClass = "{6B1F0C52-7E0A-4D0B-9C57-2B4E8D3A91C4}"_guid;
inline constexpr TextView kSettingsDatabase = u"%KQDATA%\\kqSetMgr\\%KQSETDB%.dat";
inline constexpr TextView kSettingsRunningName = u"kqSetMgr_Running";

// Below it, the key named by a user's SID is all that a standard user may write.
inline constexpr TextView kAccountRecordsKey =
    u"Dynamic\\Zovalis\\Settings\\QorWidgets\\TessanAccount";

// What his records may hold, in bytes as stored (text as UTF-8): each value, and all of their
// paths, names and values together. A write beyond either is refused with E_NOT_ENOUGH_QUOTA, as is
// any write after which a key would no longer fit in one reply.
inline constexpr std::uint64_t kMaxUserValueSize = std::uint64_t{64} << 10;
inline constexpr std::uint64_t kMaxUserRecordsSize = std::uint64_t{1} << 20;
// And so many edits in one write, so that whatever one commit of his does, root's waits for little.
inline constexpr std::size_t kMostEditsOfStandardUser = 256;

// Reads give the current value. Writes stay in the key object until it is committed.
class ISettingsKey : public IObject {
 public:
  static constexpr Guid kIid = "{75FC3B98-0BFB-45EA-A1CF-6E6BE1444F20}"_guid;

  virtual Result GetDword(TextView name, DWORD& value) = 0;
  virtual Result SetDword(TextView name, DWORD value) = 0;
  virtual Result GetString(TextView name, Text& text) = 0;
  virtual Result SetString(TextView name, TextView text) = 0;
  virtual Result GetBytes(TextView name, Bytes& bytes) = 0;
  virtual Result SetBytes(TextView name, const Bytes& bytes) = 0;
  virtual Result DeleteValue(TextView name) = 0;

  // All subkeys and values, as of one moment.
  virtual Result GetContents(os::KeyContents& contents) = 0;
};

class ISettingsKeyEx : public ISettingsKey {
 public:
  using Extended = ISettingsKey;
  static constexpr Guid kIid = "{AAD2C5FE-1678-4A71-93B1-4A924411D76A}"_guid;

  virtual Result GetStringObject(TextView name, StringObject& object) = 0;
  virtual Result SetStringObject(TextView name, const StringObject& object) = 0;
};

// Calls the setter for the value's type.
inline Result SetSettingsValue(ISettingsKey& key, TextView name, const os::KeyValue& value) {
  if (const auto* number = std::get_if<DWORD>(&value)) return key.SetDword(name, *number);
  if (const auto* text = std::get_if<Text>(&value)) return key.SetString(name, *text);
  return key.SetBytes(name, std::get<Bytes>(value));
}

class ISettingsManager : public IObject {
 public:
  static constexpr Guid kIid = "{B0A55002-DA4A-473B-AEBB-09795F618EDF}"_guid;

  // Opens the key, creating it and its parents where they are missing.
  virtual Result CreateKey(TextView path, Ref<ISettingsKey>& out) = 0;
  virtual Result OpenKey(TextView path, Ref<ISettingsKey>& out) = 0;

  // Stores the key's writes, all or none. On success they survive a crash.
  virtual Result Commit(ISettingsKey& key) = 0;

  // For a manager of kSettingsFileManagerClass, before anything else.
  virtual Result OpenFile(TextView path) = 0;
};

class ISettingsCommit : public IObject {
 public:
  static constexpr Guid kIid = "{B87FD427-161B-4204-B44E-D649F6BA88AA}"_guid;

  // Without `flush` the store may take its time to put the writes on the disk.
  virtual Result Commit(ISettingsKey& key, bool flush) = 0;
};

struct SettingsChange {
  Text path;                // Canonical; see os::CanonicalKeyPath.
  std::vector<Text> names;  // The values written or deleted; none when the key itself came or went.
};

class ISettingsSink : public IObject {
 public:
  static constexpr Guid kIid = "{C4A5C315-F4DD-44AD-9574-4D79E8AC0F6D}"_guid;

  // After each commit, in order, on a thread of the store's that serves other sinks too.
  virtual void OnSettingsChanged(const SettingsChange& change) = 0;
};

class ISettingsNotifier : public ISettingsManager {
 public:
  using Extended = ISettingsManager;
  static constexpr Guid kIid = "{AAB487C2-7199-4D92-B6DC-C57A4454FADB}"_guid;

  // With everything below it. A key that is missing already is no failure.
  virtual Result DeleteKey(TextView path) = 0;

  // The key need not exist. The store holds the sink until it is unregistered, which waits for a
  // running call of it, unless that is the caller.
  virtual Result RegisterSink(TextView path, bool subtree, Ref<ISettingsSink> sink,
                              DWORD& cookie) = 0;
  virtual Result UnregisterSink(DWORD cookie) = 0;
};

}  // namespace zv
