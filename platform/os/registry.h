// The registry: a key tree in the root that everyone reads and only users with full rights write.
// It has one view, for 32-bit and 64-bit callers alike. Any thread may call.
#pragma once

#include <memory>

#include "platform/os/clock.h"
#include "platform/os/key_tree.h"

namespace zv::os {

enum class Hive { kLocalMachine, kCurrentUser, kClassesRoot };

// The name of a key, which need not exist. Every read is of the current state. The empty value name
// is the key's default value.
class RegKey {
 public:
  RegKey(Hive hive, TextView path);

  // From a path that begins with HKLM, HKCU or HKCR.
  static std::optional<RegKey> Parse(TextView path);

  RegKey Child(TextView path) const;

  // Where the key lies in the registry's key tree.
  const Text& tree_path() const { return tree_path_; }

  bool Exists() const;
  HRESULT Read(KeyContents& out) const;  // E_NOT_FOUND when there is no such key.

  // Nothing when the value is missing or of another type.
  std::optional<DWORD> GetDword(TextView name) const;
  std::optional<Text> GetText(TextView name) const;

  HRESULT Create() const;
  HRESULT Delete() const;                            // With everything below it.
  HRESULT Set(TextView name, KeyValue value) const;  // Creates the key where it is missing.
  HRESULT DeleteValue(TextView name) const;

 private:
  Text tree_path_;
};

// For a host before it serves the root: makes the registry's copy again. It is derived from the
// registry, so whatever damage it took goes with it. Only users with full rights can.
HRESULT MendRegistryCopy();

// For a host while it serves the root: whenever a writer of the registry ends between its commit
// and its copy, the copy is made again soon after, for as long as the keeper lives, whether or not
// anything in the process reads or watches the registry. Only users with full rights can.
class RegistryCopyKeeper {
 public:
  static HRESULT Start(std::unique_ptr<RegistryCopyKeeper>& out);

  virtual ~RegistryCopyKeeper() = default;
};

// For a clean stop: writes the registry's log back into its file and cuts it to nothing.
HRESULT WriteBackRegistry();

// Sets an event after every change to a key, by whichever process, for as long as it lives. The
// key's creation and deletion count, so the key need not exist yet.
class RegWatch {
 public:
  // `changed` must outlive the watch.
  static HRESULT Create(const RegKey& key, bool subtree, Event& changed,
                        std::unique_ptr<RegWatch>& out);

  virtual ~RegWatch() = default;
};

}  // namespace zv::os
