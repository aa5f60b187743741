#include "platform/os/registry.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <list>

#include "platform/os/descriptor.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"
#include "platform/os/thread.h"
#include "platform/os/trace.h"
#include "platform/os/user.h"

namespace zv::os {
namespace {

Text HivePath(Hive hive) {
  if (hive == Hive::kCurrentUser) return AppendPath(u"HKU", SidText(CurrentUser()));
  return hive == Hive::kLocalMachine ? u"HKLM" : u"HKCR";
}

// Only its owner and root can open the registry's file. Everyone else reads a copy of it, which
// its writers replace after each commit and nobody locks.
Text RegistryCopy() { return AppendPath(Root(), u"registry-copy.db"); }

bool IsCurrent(KeyTree& tree, KeyTree& copy) {
  return tree.Revision({}, false) == copy.Revision({}, false);
}

HRESULT OpenRegistryFile(const Text& file, std::unique_ptr<KeyTree>& out) {
  const Text copy = RegistryCopy();
  if (access(NativePath(file).c_str(), R_OK | W_OK) != 0) {
    return errno == EACCES ? KeyTree::OpenCopy(copy, out) : ResultFromSystemError(errno);
  }
  if (const HRESULT made = KeyTree::MakePrivate(file); Failed(made)) return made;
  if (const HRESULT opened = KeyTree::Open(file, out); Failed(opened)) return opened;
  std::unique_ptr<KeyTree> published;
  if (Failed(KeyTree::OpenCopy(copy, published)) || !IsCurrent(*out, *published)) {
    if (const HRESULT made = out->Publish(copy); Failed(made)) {
      trace::Error("cannot copy the registry: {}", trace::Code{made});
    }
  }
  return S_OK;
}

// Opens the registry of the current root once and keeps it.
HRESULT OpenRegistry(std::shared_ptr<KeyTree>& out) {
  struct Kept {
    std::mutex mutex;
    Text file;
    std::shared_ptr<KeyTree> tree;
  };
  static auto& kept = *new Kept;

  Text file = RegistryFile();
  const std::lock_guard lock(kept.mutex);
  if (!kept.tree || kept.file != file) {
    std::unique_ptr<KeyTree> tree;
    if (const HRESULT opened = OpenRegistryFile(file, tree); Failed(opened)) return opened;
    kept.tree = std::move(tree);
    kept.file = std::move(file);
  }
  out = kept.tree;
  return S_OK;
}

HRESULT Apply(const KeyEdit& edit) {
  std::shared_ptr<KeyTree> tree;
  if (const HRESULT opened = OpenRegistry(tree); Failed(opened)) return opened;
  if (const HRESULT applied = tree->Apply({&edit, 1}); Failed(applied)) return applied;
  // The write stands; only readers without full rights see it late, once another one is copied.
  if (const HRESULT published = tree->Publish(RegistryCopy()); Failed(published)) {
    trace::Error("cannot copy the registry: {}", trace::Code{published});
  }
  return S_OK;
}

template <class T>
std::optional<T> Get(const RegKey& key, TextView name) {
  KeyContents contents;
  if (Failed(key.Read(contents))) return std::nullopt;
  const T* value = std::get_if<T>(contents.Find(name));
  return value ? std::optional(*value) : std::nullopt;
}

// The one thread that serves all watches of the process. Each commit ends in a new copy of the
// registry, which wakes it: the copy is moved into its folder once the commit is done.
class Watcher {
 public:
  struct Entry {
    Text path;
    bool subtree;
    Event* changed;
    std::optional<std::int64_t> revision;
  };
  using Handle = std::list<Entry>::iterator;

  static HRESULT Get(std::shared_ptr<Watcher>& out) {
    static auto& mutex = *new std::mutex;
    static auto& running = *new std::weak_ptr<Watcher>;
    const std::lock_guard lock(mutex);
    out = running.lock();
    if (out) return S_OK;
    auto watcher = std::make_shared<Watcher>();
    if (const HRESULT started = watcher->Start(); Failed(started)) return started;
    running = out = std::move(watcher);
    return S_OK;
  }

  ~Watcher() {
    thread_.RequestExit();
    if (watch_ >= 0) inotify_rm_watch(inotify_.get(), watch_);  // Its last report wakes the thread.
    thread_.Stop();
  }

  Handle Add(const Text& path, bool subtree, Event& changed) {
    const std::lock_guard lock(mutex_);
    return entries_.insert(entries_.end(),
                           {path, subtree, &changed, tree_->Revision(path, subtree)});
  }

  void Remove(Handle entry) {
    const std::lock_guard lock(mutex_);
    entries_.erase(entry);
  }

 private:
  HRESULT Start() {
    if (const HRESULT opened = OpenRegistry(tree_); Failed(opened)) return opened;
    inotify_ = Descriptor(inotify_init1(IN_CLOEXEC));
    if (!inotify_) return ResultFromSystemError(errno);
    watch_ = inotify_add_watch(inotify_.get(), NativePath(Root()).c_str(), IN_MOVED_TO);
    if (watch_ < 0) return ResultFromSystemError(errno);
    return thread_.Start("registry", [this](const Event& stop) { Run(stop); }) ? S_OK
                                                                               : E_TOO_MANY_THREADS;
  }

  void Run(const Event& stop) {
    std::array<char, 4096> reports;
    while (read(inotify_.get(), reports.data(), reports.size()) > 0 || errno == EINTR) {
      if (stop.IsSet()) return;
      const std::lock_guard lock(mutex_);
      for (Entry& entry : entries_) {
        const auto revision = tree_->Revision(entry.path, entry.subtree);
        if (std::exchange(entry.revision, revision) != revision) entry.changed->Set();
      }
    }
  }

  std::shared_ptr<KeyTree> tree_;
  Descriptor inotify_;
  int watch_ = -1;
  std::mutex mutex_;
  std::list<Entry> entries_;
  Thread thread_;
};

class WatchedKey final : public RegWatch {
 public:
  WatchedKey(std::shared_ptr<Watcher> watcher, const RegKey& key, bool subtree, Event& changed)
      : watcher_(std::move(watcher)), entry_(watcher_->Add(key.tree_path(), subtree, changed)) {}
  ~WatchedKey() override { watcher_->Remove(entry_); }

 private:
  const std::shared_ptr<Watcher> watcher_;
  const Watcher::Handle entry_;
};

}  // namespace

RegKey::RegKey(Hive hive, TextView path) : tree_path_(AppendPath(HivePath(hive), path)) {}

std::optional<RegKey> RegKey::Parse(TextView path) {
  const TextView hive = path.substr(0, path.find(u'\\'));
  path.remove_prefix(hive.size());
  if (EqualsIgnoreCase(hive, u"HKLM")) return RegKey(Hive::kLocalMachine, path);
  if (EqualsIgnoreCase(hive, u"HKCU")) return RegKey(Hive::kCurrentUser, path);
  if (EqualsIgnoreCase(hive, u"HKCR")) return RegKey(Hive::kClassesRoot, path);
  return std::nullopt;
}

RegKey RegKey::Child(TextView path) const {
  RegKey child = *this;
  child.tree_path_ = AppendPath(tree_path_, path);
  return child;
}

bool RegKey::Exists() const {
  KeyContents contents;
  return Succeeded(Read(contents));
}

HRESULT RegKey::Read(KeyContents& out) const {
  std::shared_ptr<KeyTree> tree;
  const HRESULT opened = OpenRegistry(tree);
  return Failed(opened) ? opened : tree->Read(tree_path_, out);
}

std::optional<DWORD> RegKey::GetDword(TextView name) const { return Get<DWORD>(*this, name); }
std::optional<Text> RegKey::GetText(TextView name) const { return Get<Text>(*this, name); }

HRESULT RegKey::Create() const { return Apply({KeyEdit::Kind::kCreateKey, tree_path_}); }
HRESULT RegKey::Delete() const { return Apply({KeyEdit::Kind::kDeleteKey, tree_path_}); }

HRESULT RegKey::Set(TextView name, KeyValue value) const {
  return Apply({KeyEdit::Kind::kSetValue, tree_path_, Text(name), std::move(value)});
}

HRESULT RegKey::DeleteValue(TextView name) const {
  return Apply({KeyEdit::Kind::kDeleteValue, tree_path_, Text(name)});
}

HRESULT RegWatch::Create(const RegKey& key, bool subtree, Event& changed,
                         std::unique_ptr<RegWatch>& out) {
  std::shared_ptr<Watcher> watcher;
  if (const HRESULT started = Watcher::Get(watcher); Failed(started)) return started;
  out = std::make_unique<WatchedKey>(std::move(watcher), key, subtree, changed);
  return S_OK;
}

}  // namespace zv::os
