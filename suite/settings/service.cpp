// The stores that own a file, and the service that offers one of them to other processes.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>

#include "platform/kq/class_factory.h"
#include "platform/kq/error_report.h"
#include "platform/kq/lock_order.h"
#include "platform/os/named_object.h"
#include "platform/os/thread.h"
#include "platform/os/trace.h"
#include "suite/common/siblings.h"
#include "suite/settings/protocol.h"
#include "suite/settings/store.h"

namespace zv::settings {
namespace {

Result FromTreeResult(HRESULT result) {
  switch (result) {
    case S_OK: return rc::kOk;
    case S_FALSE: return rc::kFalse;
    case E_NOT_FOUND: return rc::kNotFound;
    case E_FILE_NOT_FOUND: return rc::kPathNotFound;
    case E_FILE_CORRUPT: return rc::kBadFormat;
    case E_ACCESSDENIED: return rc::kAccessDenied;
    case E_INVALIDARG: return rc::kInvalidArgument;
    case E_OUTOFMEMORY: return rc::kOutOfMemory;
    case E_DISK_FULL: return rc::kDiskFull;
    case E_NOT_ENOUGH_QUOTA: return rc::kOverQuota;
    default: return rc::kInternalError;
  }
}

// One change for each run of edits to the values of one key, and one for each edit of a key.
std::vector<SettingsChange> ChangesOf(std::span<const os::KeyEdit> edits) {
  std::vector<SettingsChange> changes;
  for (const os::KeyEdit& edit : edits) {
    const Text path = os::CanonicalKeyPath(edit.path);
    const bool of_value = edit.kind >= os::KeyEdit::Kind::kSetValue;
    if (!of_value || changes.empty() || changes.back().path != path ||
        changes.back().names.empty()) {
      changes.push_back({path});
    }
    if (of_value) changes.back().names.push_back(edit.name);
  }
  return changes;
}

class FileStore : public Store {
 public:
  HRESULT Open(TextView path) { return os::KeyTree::Open(path, tree_); }

  Result Read(TextView path, os::KeyContents& out) override {
    return FromTreeResult(tree_->Read(path, out));
  }
  Result Apply(std::span<const os::KeyEdit> edits) override {
    return FromTreeResult(tree_->Apply(edits));
  }
  Result StartNotifications() override { return rc::kNotImplemented; }

 protected:
  Result Apply(std::span<const os::KeyEdit> edits, const os::EditCheck& check) {
    return FromTreeResult(tree_->Apply(edits, check));
  }

 private:
  std::unique_ptr<os::KeyTree> tree_;
};

// Every key that a write grows must stay readable, and so deletable, over the channel. The tree
// keeps each key's shape, so that this costs the same however much the key holds.
HRESULT KeepsKeysReadable(os::KeyTreeView& tree, std::span<const Text> grown) {
  for (const Text& key : grown) {
    if (!FitsInReply(tree.Shape(key))) {
      trace::Warning("a write would make a key too large to be read");
      return E_NOT_ENOUGH_QUOTA;
    }
  }
  return S_OK;
}

std::uint64_t StoredSize(const os::KeyValue& value) {
  if (const auto* text = std::get_if<Text>(&value)) return ToUtf8(*text).size();
  if (const auto* bytes = std::get_if<Bytes>(&value)) return bytes->size();
  return sizeof(DWORD);
}

Text OwnRecordsKey(const Peer& peer) {
  return os::CanonicalKeyPath(AppendPath(kAccountRecordsKey, os::SidText(peer.user)));
}

bool MayApply(const Peer& peer, std::span<const os::KeyEdit> edits) {
  if (peer.full_rights) return true;
  const Text own = OwnRecordsKey(peer);
  return std::ranges::all_of(edits, [&](const os::KeyEdit& edit) {
    return os::IsWithinKey(os::CanonicalKeyPath(edit.path), own);
  });
}

// The registry's own limits, in characters. They bound a standard user's rows, and with them the
// changes that the store announces.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxKeyDepth = 512;
constexpr std::size_t kMaxValueNameLength = 16383;

bool IsWithinRegistryLimits(const os::KeyEdit& edit) {
  std::size_t depth = 0;
  for (const TextView name : Split(edit.path, u'\\')) {
    if (name.empty()) continue;
    if (name.size() > kMaxKeyNameLength || ++depth > kMaxKeyDepth) return false;
  }
  return edit.kind < os::KeyEdit::Kind::kSetValue || edit.name.size() <= kMaxValueNameLength;
}

bool HasLargeValue(std::span<const os::KeyEdit> edits) {
  return std::ranges::any_of(edits, [](const os::KeyEdit& edit) {
    return edit.kind == os::KeyEdit::Kind::kSetValue && StoredSize(edit.value) > kMaxUserValueSize;
  });
}

// A request of another shape is the sender's mistake, not a lack of memory.
template <class Parse>
HRESULT Parsing(const Parse& parse) {
  try {
    parse();
    return S_OK;
  } catch (const HResultException& error) {
    trace::Warning("a settings request of another shape: {}", trace::Code{error.result()});
    return error.result();
  }
}

class ServedStore final : public FileStore {
 public:
  HRESULT Start() {
    if (!notifier_.Start("kqSet_Notifier", [this](const os::Event& stop) { Notify(stop); })) {
      return E_TOO_MANY_THREADS;
    }
    ZV_RETURN_IF_FAILED(
        suite::Serve(kChannel,
                     {{kReadRequest, std::bind_front(&ServedStore::ServeRead, this)},
                      {kApplyRequest, std::bind_front(&ServedStore::ServeApply, this)}},
                     channel_));
    // A reader who has fallen too far behind reads every key afresh.
    return channel_->SetCatchUp(kChangeNotification, ToBag(SettingsChange{}));
  }

  void Stop() {
    if (channel_) channel_->Close();
    {
      const std::lock_guard lock(commit_mutex_);
      stopped_ = true;
    }
    notifier_.RequestExit();
    pending_changed_.Set();
    notifier_.Stop();
  }

  Result Apply(std::span<const os::KeyEdit> edits) override {
    return Apply(edits, {KeepsKeysReadable});
  }

  Result StartNotifications() override { return rc::kOk; }

 private:
  HRESULT ServeRead(const Peer& /*peer*/, const PropertyBag& request, OptionalBag& reply) {
    Text path;
    if (const HRESULT parsed = Parsing([&] { path = PathFromBag(request); }); Failed(parsed)) {
      return parsed;
    }
    os::KeyContents contents;
    const Result read = Read(path, contents);
    if (Succeeded(read)) reply = ToBag(contents);
    return HResultBitsOf(read);
  }

  HRESULT ServeApply(const Peer& peer, const PropertyBag& request, OptionalBag& /*reply*/) {
    std::vector<os::KeyEdit> edits;
    if (const HRESULT parsed = Parsing([&] { edits = EditsFromBag(request); }); Failed(parsed)) {
      return parsed;
    }
    if (!MayApply(peer, edits)) {
      trace::Warning("user {} may not write those settings", peer.user);
      return HResultBitsOf(rc::kAccessDenied);
    }
    if (peer.full_rights) return HResultBitsOf(Apply(edits));
    if (!std::ranges::all_of(edits, IsWithinRegistryLimits)) {
      trace::Warning("user {} may not write a name that long or a key that deep", peer.user);
      return HResultBitsOf(rc::kInvalidArgument);
    }
    if (HasLargeValue(edits)) {
      trace::Warning("user {} may not write a value that large", peer.user);
      return HResultBitsOf(rc::kOverQuota);
    }
    if (edits.size() > kMostEditsOfStandardUser) {
      trace::Warning("user {} may not make {} edits in one write", peer.user, edits.size());
      return HResultBitsOf(rc::kTooManyEdits);
    }
    // His records stop growing at the first edit that passes his quota.
    const Result applied =
        ApplyForStandardUser(edits, {KeepsKeysReadable, OwnRecordsKey(peer), kMaxUserRecordsSize});
    if (applied == rc::kOverQuota)
      trace::Warning("user {} has no room for more records", peer.user);
    return HResultBitsOf(applied);
  }

  using CommitLock = std::unique_lock<RankedMutex<LockRank::kStoreCommit>>;

  // A write with full rights goes ahead of the standard users' that wait.
  Result Apply(std::span<const os::KeyEdit> edits, const os::EditCheck& check) {
    ++full_rights_waiting_;
    CommitLock commit_lock(commit_mutex_);
    --full_rights_waiting_;
    const Result applied = Commit(edits, check);
    commit_lock.unlock();
    commit_turn_.notify_all();
    return applied;
  }

  // However many connections standard users write on, a write with full rights waits for one of
  // theirs at the most.
  Result ApplyForStandardUser(std::span<const os::KeyEdit> edits, const os::EditCheck& check) {
    const std::lock_guard users_lock(user_write_mutex_);
    CommitLock commit_lock(commit_mutex_);
    commit_turn_.wait(commit_lock, [&] { return full_rights_waiting_ == 0; });
    const Result applied = Commit(edits, check);
    commit_lock.unlock();
    commit_turn_.notify_all();
    return applied;
  }

  // Only what changes something is told, and a commit that changes nothing is not made. The news
  // is made before the commit, so that no commit goes unannounced for lack of memory. Within the
  // commit lock.
  Result Commit(std::span<const os::KeyEdit> edits, const os::EditCheck& check) {
    std::list<std::vector<SettingsChange>> changes;
    if (stopped_) return rc::kServiceNotRunning;
    os::EditCheck told = check;
    told.whole = [&](os::KeyTreeView& tree, std::span<const Text> grown) {
      std::vector<os::KeyEdit> effective;
      for (std::size_t i = 0; i < edits.size(); ++i) {
        if (tree.Changed()[i]) effective.push_back(edits[i]);
      }
      if (effective.empty()) return S_FALSE;
      changes.push_back(ChangesOf(effective));
      return check.whole ? check.whole(tree, grown) : S_OK;
    };
    const Result applied = FileStore::Apply(edits, told);
    if (applied == rc::kFalse) return rc::kOk;
    if (Failed(applied)) return applied;
    for (const SettingsChange& change : changes.front()) Guarded([&] { Push(change); });
    const std::lock_guard lock(pending_mutex_);
    pending_.splice(pending_.end(), changes);
    pending_changed_.Set();
    return applied;
  }

  // Each value is a subject of its own, so that a reader who falls behind is told of every value
  // that changed, once. A key that came or went is one more.
  void Push(const SettingsChange& change) {
    if (change.names.empty()) {
      channel_->Broadcast(kChangeNotification, change.path, ToBag(change));
      return;
    }
    for (const Text& name : change.names) {
      const Text subject = Concat(change.path, TextView(u"\0", 1), ToUpper(name));
      channel_->Broadcast(kChangeNotification, subject, ToBag(SettingsChange{change.path, {name}}));
    }
  }

  void Notify(const os::Event& stop) {
    while (pending_changed_.Wait()) {
      std::list<std::vector<SettingsChange>> commits;
      {
        const std::lock_guard lock(pending_mutex_);
        pending_changed_.Reset();
        commits.swap(pending_);
      }
      if (stop.IsSet()) return;
      for (const auto& commit : commits) {
        for (const SettingsChange& change : commit) sinks().Deliver(change);
      }
    }
  }

  Ref<IServerChannel> channel_;

  RankedMutex<LockRank::kStoreUserWrite> user_write_mutex_{
      "the settings store's writes of standard users"};
  RankedMutex<LockRank::kStoreCommit> commit_mutex_{
      "the settings store's commits"};       // Keeps notifications in the order of their commits.
  std::condition_variable_any commit_turn_;  // With the commit lock, let go of.
  std::atomic<int> full_rights_waiting_ = 0;
  bool stopped_ = false;

  LeafMutex pending_mutex_{"the settings store's pending notifications"};
  std::list<std::vector<SettingsChange>> pending_;
  os::Event pending_changed_;
  os::Thread notifier_;
};

struct LocalService {
  static LocalService& Get() {
    static auto* service = new LocalService;
    return *service;
  }

  void Set(std::shared_ptr<Store> served) {
    const std::lock_guard lock(mutex);
    store.swap(served);
  }

  LeafMutex mutex{"the settings store's file"};
  std::shared_ptr<Store> store;
};

class SettingsService final : public Object<IService> {
 public:
  void Uninitialize() override { Stop(); }

  HRESULT Start() override {
    return Guarded(E_OUTOFMEMORY, [&] {
      const auto path = ExpandPathToken(kSettingsDatabase);
      if (!path) return E_PATH_NOT_FOUND;
      store_ = std::make_shared<ServedStore>();
      HRESULT result = store_->Open(*path);
      if (Succeeded(result)) result = store_->Start();
      if (Failed(result)) return result;
      LocalService::Get().Set(store_);
      return running_.Create(kSettingsRunningName, os::NamedObject::Scope::kInstallation);
    });
  }

  void Stop() override {
    if (!store_) return;
    running_.Close();
    LocalService::Get().Set(nullptr);
    std::exchange(store_, nullptr)->Stop();
  }

 private:
  std::shared_ptr<ServedStore> store_;
  os::NamedObject running_;
};

}  // namespace

Result OpenFileStore(TextView path, std::shared_ptr<Store>& out) {
  auto store = std::make_shared<FileStore>();
  const HRESULT opened = store->Open(path);
  if (Succeeded(opened)) out = std::move(store);
  return FromTreeResult(opened);
}

std::shared_ptr<Store> FindLocalService() {
  LocalService& service = LocalService::Get();
  const std::lock_guard lock(service.mutex);
  return service.store;
}

Ref<IClassFactory> MakeServiceFactory() { return MakeFactory<SettingsService>(); }

}  // namespace zv::settings
