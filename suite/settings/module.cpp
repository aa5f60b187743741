// kqSet.dll: the managers and their keys.
#include "platform/kq/class_factory.h"
#include "platform/kq/result.h"
#include "platform/os/text.h"
#include "suite/settings/store.h"

namespace zv::settings {
namespace {

using Edit = os::KeyEdit::Kind;

bool Affects(const SettingsChange& change, TextView watched, bool subtree) {
  const bool key_came_or_went = change.names.empty();
  return change.path == watched || (subtree && os::IsWithinKey(change.path, watched)) ||
         (key_came_or_went && os::IsWithinKey(watched, change.path));
}

class Key final : public Object<ISettingsKeyEx> {
 public:
  Key(std::shared_ptr<Store> store, TextView path) : store_(std::move(store)), path_(path) {}

  Result GetDword(TextView name, DWORD& value) override { return Get(name, value); }
  Result GetString(TextView name, Text& text) override { return Get(name, text); }
  Result GetBytes(TextView name, Bytes& bytes) override { return Get(name, bytes); }
  Result GetStringObject(TextView name, StringObject& object) override {
    return Get(name, object.text);
  }

  Result SetDword(TextView name, DWORD value) override { return Put<DWORD>(name, value); }
  Result SetString(TextView name, TextView text) override { return Put<Text>(name, text); }
  Result SetBytes(TextView name, const Bytes& bytes) override { return Put<Bytes>(name, bytes); }
  Result SetStringObject(TextView name, const StringObject& object) override {
    return Put<Text>(name, object.text);
  }
  Result DeleteValue(TextView name) override { return Put<DWORD>(name, 0u, Edit::kDeleteValue); }

  Result GetContents(os::KeyContents& contents) override {
    return Guarded(rc::kOutOfMemory, [&] {
      const Result read = store_->Read(path_, contents);
      if (Failed(read)) return read;
      for (const os::KeyEdit& edit : uncommitted_) {
        std::erase_if(contents.values,
                      [&](const auto& value) { return EqualsIgnoreCase(value.first, edit.name); });
        if (edit.kind == Edit::kSetValue) contents.values.emplace_back(edit.name, edit.value);
      }
      return read;
    });
  }

  // Writes that fail are dropped, so that they cannot slip in with a later commit.
  Result Commit() {
    if (uncommitted_.empty()) return rc::kOk;
    return Guarded(rc::kOutOfMemory,
                   [&] { return store_->Apply(std::exchange(uncommitted_, {})); });
  }

 private:
  template <class T>
  Result Get(TextView name, T& out) {
    os::KeyContents contents;
    ZV_RETURN_IF_FAILED(GetContents(contents));
    const os::KeyValue* value = contents.Find(name);
    if (!value) return rc::kNotFound;
    if (!std::holds_alternative<T>(*value)) return rc::kTypeMismatch;
    return Guarded([&] { out = std::get<T>(*value); }) ? rc::kOk : rc::kOutOfMemory;
  }

  template <class Stored, class Given>
  Result Put(TextView name, const Given& value, Edit kind = Edit::kSetValue) {
    return Guarded(rc::kOutOfMemory, [&] {
      uncommitted_.push_back({kind, path_, Text(name), Stored(value)});
      return rc::kOk;
    });
  }

  const std::shared_ptr<Store> store_;
  const Text path_;
  std::vector<os::KeyEdit> uncommitted_;
};

class Manager : public Object<ISettingsNotifier, ISettingsCommit> {
 public:
  Result CreateKey(TextView path, Ref<ISettingsKey>& out) override {
    const Result opened = OpenKey(path, out);
    if (opened != rc::kNotFound) return opened;
    const Result created = EditKey(Edit::kCreateKey, path);
    return Failed(created) ? created : OpenKey(path, out);
  }

  Result OpenKey(TextView path, Ref<ISettingsKey>& out) override {
    out = nullptr;
    return WithStore([&] {
      const Result found = store_->Find(path);
      if (Succeeded(found)) out = MakeRef<Key>(store_, path);
      return found;
    });
  }

  Result Commit(ISettingsKey& key) override {
    auto* own = dynamic_cast<Key*>(&key);
    return own ? own->Commit() : rc::kInvalidArgument;
  }

  // This store flushes every commit.
  Result Commit(ISettingsKey& key, bool /*flush*/) override { return Commit(key); }

  Result DeleteKey(TextView path) override { return EditKey(Edit::kDeleteKey, path); }

  Result RegisterSink(TextView path, bool subtree, Ref<ISettingsSink> sink,
                      DWORD& cookie) override {
    if (!sink) return rc::kInvalidArgument;
    return WithStore([&] {
      const Result started = store_->StartNotifications();
      if (Failed(started)) return started;
      cookie = store_->sinks().Add(
          [sink, subtree, watched = os::CanonicalKeyPath(path)](const SettingsChange& change) {
            if (Affects(change, watched, subtree)) sink->OnSettingsChanged(change);
          });
      return started;
    });
  }

  Result UnregisterSink(DWORD cookie) override {
    return WithStore([&] { return store_->sinks().Remove(cookie) ? rc::kOk : rc::kNotFound; });
  }

 protected:
  std::shared_ptr<Store> store_;

 private:
  template <class Body>
  Result WithStore(const Body& body) {
    return store_ ? Guarded(rc::kOutOfMemory, body) : rc::kNotInitialized;
  }

  Result EditKey(Edit kind, TextView path) {
    return WithStore([&] {
      const os::KeyEdit edit{kind, Text(path)};
      return store_->Apply({&edit, 1});
    });
  }
};

class ServiceManager final : public Manager {
 public:
  Result Initialize() override {
    store_ = FindLocalService();
    return store_ ? rc::kOk : ConnectToService(store_);
  }

  Result OpenFile(TextView /*path*/) override { return rc::kNotImplemented; }
};

class FileManager final : public Manager {
 public:
  Result OpenFile(TextView path) override {
    return Guarded(rc::kOutOfMemory, [&] { return OpenFileStore(path, store_); });
  }
};

constexpr ClassEntry kClasses[] = {
    {kSettingsManagerClass, MakeFactory<ServiceManager>},
    {kSettingsFileManagerClass, MakeFactory<FileManager>},
    {kSettingsServiceClass, MakeServiceFactory},
};

}  // namespace
}  // namespace zv::settings

ZV_EXPORT_CLASSES(zv::settings::kClasses)
