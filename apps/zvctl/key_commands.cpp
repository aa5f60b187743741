#include "apps/common/modules.h"
#include "apps/common/value_text.h"
#include "apps/zvctl/arguments.h"
#include "apps/zvctl/commands.h"
#include "apps/zvctl/session.h"
#include "platform/os/installation.h"
#include "platform/os/registry.h"
#include "sdk/suite/settings.h"

namespace zv::apps {
namespace {

// One key, of the store or of the registry.
struct KeyAccess {
  std::function<HRESULT(os::KeyContents&)> read;
  std::function<HRESULT(TextView name, const os::KeyValue&)> set;
  std::function<HRESULT(TextView name)> remove;
};

std::optional<os::KeyValue> ValueToSet(const KeyCommand& command) {
  if (command.value.has_value() != (command.verb == "set")) {
    throw UsageError("set takes a VALUE; get and delete take none");
  }
  if (!command.value) return std::nullopt;
  return ToKeyValue(ParseValueArgument(*command.value));
}

void Run(Format format, const KeyCommand& command, const std::optional<os::KeyValue>& value,
         const KeyAccess& key) {
  const std::string what = "cannot " + command.verb + " '" + command.name + "' of " + command.key;
  const Text name = FromUtf8(command.name);
  if (value) return CheckReached(key.set(name, *value), what);

  os::KeyContents contents;
  CheckReached(key.read(contents), what);
  const os::KeyValue* found = contents.Find(name);
  if (!found) throw Failure(what, E_NOT_FOUND);
  if (command.verb == "delete") return CheckReached(key.remove(name), what);
  PrintValue(format, FromKeyValue(*found));
}

}  // namespace

void RunStoreCommand(Format format, const KeyCommand& command) {
  const auto value = ValueToSet(command);
  RequireHost();
  Ref<ISettingsManager> store;
  CheckReached(ResultToHResult(GetModuleManager().CreateObject(ModulePath(kSettingsModule),
                                                               kSettingsManagerClass, store)),
               "cannot open the settings store");

  const auto with_key = [&](const auto& use) {
    const Text path = FromUtf8(command.key);
    Ref<ISettingsKey> key;
    Result result = value ? store->CreateKey(path, key) : store->OpenKey(path, key);
    if (Succeeded(result)) result = use(*key);
    if (Succeeded(result)) result = store->Commit(*key);
    return ResultToHResult(result);
  };
  Run(format, command, value,
      {[&](os::KeyContents& out) {
         return with_key([&](ISettingsKey& key) { return key.GetContents(out); });
       },
       [&](TextView name, const os::KeyValue& stored) {
         return with_key([&](ISettingsKey& key) { return SetSettingsValue(key, name, stored); });
       },
       [&](TextView name) {
         return with_key([&](ISettingsKey& key) { return key.DeleteValue(name); });
       }});
}

void RunRegistryCommand(Format format, const KeyCommand& command) {
  const auto key = os::RegKey::Parse(FromUtf8(command.key));
  if (!key) throw UsageError("a registry KEY begins with HKLM\\, HKCU\\ or HKCR\\");
  const auto value = ValueToSet(command);
  // The registry is a file, which outlives the host; a root that has none has never been served.
  if (!os::FileExists(os::RegistryFile())) throw NoService();
  // A standard user reads the copy that the host keeps, and without it reads nothing.
  const auto read = [&key](os::KeyContents& out) {
    const HRESULT read = key->Read(out);
    if (read == E_FILE_NOT_FOUND && !os::HasFullRights(os::CurrentUser()) &&
        !os::FileExists(os::RegistryCopyFile())) {
      throw Failure("cannot read the registry", "the copy that standard users read is missing",
                    read);
    }
    return read;
  };
  Run(format, command, value,
      {read, std::bind_front(&os::RegKey::Set, *key),
       std::bind_front(&os::RegKey::DeleteValue, *key)});
}

}  // namespace zv::apps
