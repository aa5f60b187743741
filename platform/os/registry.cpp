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
// its writers replace with each commit and nobody locks.
bool IsCurrent(KeyTree& tree) {
  std::unique_ptr<KeyTree> copy;
  return Succeeded(KeyTree::OpenCopy(RegistryCopyFile(), copy)) &&
         tree.Revision({}, false) == copy->Revision({}, false);
}

HRESULT OpenRegistryFile(const Text& file, std::unique_ptr<KeyTree>& out, bool& writable) {
  writable = access(NativePath(file).c_str(), R_OK | W_OK) == 0;
  if (!writable) {
    return errno == EACCES ? KeyTree::OpenCopy(RegistryCopyFile(), out)
                           : ResultFromSystemError(errno);
  }
  if (const HRESULT made = KeyTree::MakePrivate(file); Failed(made)) return made;
  if (const HRESULT opened = KeyTree::Open(file, out); Failed(opened)) return opened;
  if (!IsCurrent(*out)) {
    if (const HRESULT made = out->Publish(RegistryCopyFile()); Failed(made)) {
      trace::Error("cannot copy the registry: {}", trace::Code{made});
    }
  }
  return S_OK;
}

// Opens the registry of the current root once and keeps it. `writable` says whether it is the
// registry's own file rather than its copy.
HRESULT OpenRegistry(std::shared_ptr<KeyTree>& out, bool* writable = nullptr) {
  struct Kept {
    std::mutex mutex;
    Text file;
    std::shared_ptr<KeyTree> tree;
    bool writable = false;
  };
  static auto& kept = *new Kept;

  Text file = RegistryFile();
  const std::lock_guard lock(kept.mutex);
  if (!kept.tree || kept.file != file) {
    std::unique_ptr<KeyTree> tree;
    if (const HRESULT opened = OpenRegistryFile(file, tree, kept.writable); Failed(opened)) {
      return opened;
    }
    kept.tree = std::move(tree);
    kept.file = std::move(file);
  }
  out = kept.tree;
  if (writable) *writable = kept.writable;
  return S_OK;
}

HRESULT Apply(const KeyEdit& edit) {
  std::shared_ptr<KeyTree> tree;
  if (const HRESULT opened = OpenRegistry(tree); Failed(opened)) return opened;
  return tree->ApplyAndPublish({&edit, 1}, RegistryCopyFile());
}

template <class T>
std::optional<T> Get(const RegKey& key, TextView name) {
  KeyContents contents;
  if (Failed(key.Read(contents))) return std::nullopt;
  const T* value = std::get_if<T>(contents.Find(name));
  return value ? std::optional(*value) : std::nullopt;
}

// How long after a commit a copy may lag before a process that heard the commit makes it: a
// writer replaces the copy at once, unless it ends in between.
constexpr Duration kCopyGrace = 250ms;

// A commit writes the registry's file or its log; a new file, or a new copy, is moved in.
bool IsRegistryFile(std::string_view name, std::uint32_t mask) {
  const std::string own = ToUtf8(FileName(RegistryFile()));
  if (mask & IN_MODIFY) return name == own || name == own + "-wal";
  return name == own || name == ToUtf8(FileName(RegistryCopyFile()));
}

// The one thread that serves all watches of the process. A reader of the copy wakes when a new
// copy is moved into the root, after its commit. A process that reads the registry's own file
// wakes at each commit, and makes the copy that a writer which ended too soon left undone.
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
    mender_.Stop();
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
    if (const HRESULT opened = OpenRegistry(tree_, &writable_); Failed(opened)) return opened;
    inotify_ = Descriptor(inotify_init1(IN_CLOEXEC));
    if (!inotify_) return ResultFromSystemError(errno);
    const std::uint32_t mask = writable_ ? IN_MOVED_TO | IN_MODIFY : IN_MOVED_TO;
    watch_ = inotify_add_watch(inotify_.get(), NativePath(Root()).c_str(), mask);
    if (watch_ < 0) return ResultFromSystemError(errno);
    if (writable_ && !mender_.Start("registry copy", [this](const Event& stop) { Mend(stop); })) {
      return E_TOO_MANY_THREADS;
    }
    return thread_.Start("registry", [this](const Event& stop) { Run(stop); }) ? S_OK
                                                                               : E_TOO_MANY_THREADS;
  }

  void Run(const Event& stop) {
    alignas(inotify_event) std::array<char, 4096> reports;
    for (;;) {
      const ssize_t got = read(inotify_.get(), reports.data(), reports.size());
      if (got <= 0 && errno != EINTR) return;
      if (stop.IsSet()) return;
      bool changed = false;
      for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
        const auto* report = reinterpret_cast<const inotify_event*>(reports.data() + at);
        const std::string_view name = report->len > 0 ? report->name : "";
        if (IsRegistryFile(name, report->mask)) {
          changed = true;
          if (report->mask & IN_MODIFY) committed_.Set();
        }
        at += sizeof(inotify_event) + report->len;
      }
      if (!changed) continue;
      const std::lock_guard lock(mutex_);
      for (Entry& entry : entries_) {
        const auto revision = tree_->Revision(entry.path, entry.subtree);
        if (std::exchange(entry.revision, revision) != revision) entry.changed->Set();
      }
    }
  }

  void Mend(const Event& stop) {
    while (WaitAny({&stop, &committed_}) == std::size_t{1}) {
      committed_.Reset();
      if (stop.Wait(kCopyGrace)) return;
      if (IsCurrent(*tree_)) continue;
      trace::Warning("a writer of the registry left its copy behind");
      if (const HRESULT made = tree_->Publish(RegistryCopyFile()); Failed(made)) {
        trace::Error("cannot copy the registry: {}", trace::Code{made});
      }
    }
  }

  std::shared_ptr<KeyTree> tree_;
  bool writable_ = false;
  Descriptor inotify_;
  int watch_ = -1;
  std::mutex mutex_;
  std::list<Entry> entries_;
  Event committed_;
  Thread mender_;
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

HRESULT MendRegistryCopy() {
  std::shared_ptr<KeyTree> tree;
  bool writable = false;
  if (const HRESULT opened = OpenRegistry(tree, &writable); Failed(opened)) return opened;
  return writable ? tree->Publish(RegistryCopyFile()) : E_ACCESSDENIED;
}

HRESULT RegistryCopyKeeper::Start(std::unique_ptr<RegistryCopyKeeper>& out) {
  class Keeper final : public RegistryCopyKeeper {
   public:
    explicit Keeper(std::shared_ptr<Watcher> watcher) : watcher_(std::move(watcher)) {}

   private:
    const std::shared_ptr<Watcher> watcher_;
  };
  std::shared_ptr<KeyTree> tree;
  bool writable = false;
  if (const HRESULT opened = OpenRegistry(tree, &writable); Failed(opened)) return opened;
  if (!writable) return E_ACCESSDENIED;
  std::shared_ptr<Watcher> watcher;
  if (const HRESULT started = Watcher::Get(watcher); Failed(started)) return started;
  // A writer that ended before the watch began is heard by nobody.
  if (!IsCurrent(*tree)) {
    if (const HRESULT made = tree->Publish(RegistryCopyFile()); Failed(made)) return made;
  }
  out = std::make_unique<Keeper>(std::move(watcher));
  return S_OK;
}

HRESULT WriteBackRegistry() {
  std::shared_ptr<KeyTree> tree;
  bool writable = false;
  if (const HRESULT opened = OpenRegistry(tree, &writable); Failed(opened)) return opened;
  return writable ? tree->WriteBack() : S_OK;
}

HRESULT RegWatch::Create(const RegKey& key, bool subtree, Event& changed,
                         std::unique_ptr<RegWatch>& out) {
  std::shared_ptr<Watcher> watcher;
  if (const HRESULT started = Watcher::Get(watcher); Failed(started)) return started;
  out = std::make_unique<WatchedKey>(std::move(watcher), key, subtree, changed);
  return S_OK;
}

}  // namespace zv::os
