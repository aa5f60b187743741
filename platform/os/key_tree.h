// A tree of keys with named values, in one SQLite file. It holds the registry and the settings
// store. Paths are joined by backslashes; names keep their case and compare without regard to it.
// Any thread may call, and several processes may open the same file.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "platform/os/files.h"
#include "platform/os/hresult.h"
#include "platform/os/key_value.h"
#include "platform/os/types.h"

namespace zv::os {

struct KeyContents {
  const KeyValue* Find(TextView name) const;

  std::vector<Text> subkeys;
  std::vector<std::pair<Text, KeyValue>> values;
};

struct KeyEdit {
  enum class Kind : DWORD {
    kCreateKey,    // With any missing parents.
    kDeleteKey,    // With everything below it.
    kSetValue,     // Creates the key where it is missing.
    kDeleteValue,  // What is missing already is no failure.
  };

  Kind kind;
  Text path;
  Text name;
  KeyValue value;
};

// What a key holds itself, as a reader of it gets it: the number of its subkeys and of its values,
// and the bytes of their names and of the values as they are held here, two for each code unit of
// a text and one for each byte of binary data; a number counts none.
struct KeyShape {
  bool operator==(const KeyShape&) const = default;

  std::uint64_t subkeys = 0;
  std::uint64_t values = 0;
  std::uint64_t bytes = 0;
};

// The one spelling of a path by which keys are compared.
Text CanonicalKeyPath(TextView path);

// Whether `path` is `ancestor` or lies below it. Both are canonical.
bool IsWithinKey(TextView path, TextView ancestor);

// The tree as a run of edits leaves it, before they are committed.
class KeyTreeView {
 public:
  virtual HRESULT Read(TextView path, KeyContents& out) = 0;

  // The bytes that the key and everything below it take in the file: the rows of their paths, names
  // and values, with their indexes, as the file's pages hold them. The tree keeps this count as it
  // changes, so reading it costs the same however much the key holds; so does its shape.
  virtual std::uint64_t Size(TextView path) = 0;
  virtual KeyShape Shape(TextView path) = 0;

  // Whether each edit, in their order, has changed anything: a deletion of what is not there, the
  // creation of a key that is, or setting a value to what it holds (its name spelt the same, the
  // same type and the same bytes) changes nothing.
  virtual const std::vector<bool>& Changed() = 0;

 protected:
  ~KeyTreeView() = default;
};

// Whether edits may be committed.
struct EditCheck {
  using Whole = std::function<HRESULT(KeyTreeView& tree, std::span<const Text> grown)>;

  EditCheck() = default;
  // A check of the whole run alone.
  template <std::convertible_to<Whole> Function>
  EditCheck(Function check) : whole(std::move(check)) {}  // NOLINT: a check is one
  EditCheck(Whole check, TextView key, std::uint64_t most)
      : whole(std::move(check)), bounded_key(key), most_size(most) {}

  // Once every edit is applied. `grown` holds the canonical paths of the keys that have gained or
  // changed a value or gained a subkey. S_FALSE commits nothing, and Apply then answers S_FALSE.
  Whole whole;

  // A key whose size no edit that grows it may take past `most_size`: the run stops with
  // E_NOT_ENOUGH_QUOTA at the first such edit, before the rest is applied. None when empty.
  Text bounded_key;
  std::uint64_t most_size = 0;
};

class KeyTree {
 public:
  // Makes the file with its first contents, whole or not at all.
  static HRESULT Create(TextView file, Sharing sharing, std::span<const KeyEdit> contents);

  // Never creates or repairs: a file that is not a key tree gives E_FILE_CORRUPT and stays as it
  // is. A file of an older format is converted, once, keeping every value.
  static HRESULT Open(TextView file, std::unique_ptr<KeyTree>& out);

  // Reads the whole file, and its log, to find damage, without changing them. A log that breaks off
  // before commits of its own is damage: SQLite would drop them without a word.
  static HRESULT Verify(TextView file);

  // Makes `file`, which must not exist, from a copy made by Publish, which stays as it is.
  static HRESULT CreateFrom(TextView file, TextView copy);

  // Gives a file that others may open a new one in its place that only its owner can, so that
  // nobody else can take the locks that its writers wait for. Any lock held on the old one then
  // holds up nothing. Done already is no failure.
  static HRESULT MakePrivate(TextView file);

  // A copy made by Publish, read without taking any lock: a copy never changes, it is replaced
  // whole. Each call reads the copy that is current at that moment. It cannot be written.
  static HRESULT OpenCopy(TextView copy, std::unique_ptr<KeyTree>& out);

  virtual ~KeyTree() = default;

  // E_NOT_FOUND when there is no such key.
  virtual HRESULT Read(TextView path, KeyContents& out) = 0;

  // Applies all edits or none. On success they are on the disk. A failure of `check` is the
  // result, and leaves the tree as it was.
  virtual HRESULT Apply(std::span<const KeyEdit> edits, const EditCheck& check) = 0;
  HRESULT Apply(std::span<const KeyEdit> edits) { return Apply(edits, {}); }

  // Applies the edits and replaces `copy` as Publish does, so that a reader of the copy sees the
  // write once it has succeeded. The new copy is written before the commit, so a write that cannot
  // be copied (the disk is full) is not made. Should the writer end between its commit and the
  // copy's replacement, a Publish by whoever hears the commit mends it.
  virtual HRESULT ApplyAndPublish(std::span<const KeyEdit> edits, TextView copy) = 0;

  // A number that differs after each change to the key, or with `subtree` to any key below it. It
  // is 0 while the key does not exist, and nothing when the file cannot be read.
  virtual std::optional<std::int64_t> Revision(TextView path, bool subtree) = 0;

  // Replaces `copy` with the whole tree as committed, for everyone to read. Other writers wait
  // meanwhile, so that copies replace each other in the order of their commits.
  virtual HRESULT Publish(TextView copy) = 0;

  // Writes the log back into the file and cuts it to nothing, as a clean stop does. It fails while
  // a reader in another process holds an older state.
  virtual HRESULT WriteBack() = 0;
};

}  // namespace zv::os
