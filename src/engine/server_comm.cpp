#include "src/engine/server_comm.h"

#include "platform/kq/error_event.h"
#include "platform/kq/module_manager.h"
#include "platform/kq/paths.h"
#include "platform/os/machine.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/channel.h"
#include "sdk/zvDataPr/element_ids.h"
#include "src/common/polling.h"
#include "src/common/zv_settings_helper.h"

namespace zv {
namespace {

constexpr TextView kRegistrationKey = u"Zovalis\\ElementRegistration";
constexpr Duration kSettingsWait = 30000ms;
constexpr Duration kSettingsWaitStep = 500ms;

Result ReadKey(ISettingsManager& store, TextView path, os::KeyContents& out) {
  Ref<ISettingsKey> key;
  const Result opened = store.OpenKey(path, key);
  return Failed(opened) ? opened : key->GetContents(out);
}

void AddRegistration(const os::KeyContents& entry, PropertyBag& directory) {
  const auto* id = std::get_if<DWORD>(entry.Find(u"ID"));
  const auto* named = std::get_if<Text>(entry.Find(u"Provider"));
  if (!id) return;
  const auto provider = named && named->size() <= kMaxPath ? ExpandPathToken(*named)
                                                           : Text(channel::kServiceProvider);
  if (!provider) return;
  trace::Info("element {} is provided by {}", *id, *provider);
  directory.Set(*id, *provider);
}

// The registrations are two levels of keys: groups, and in them one key for each element.
Result ReadRegistrations(PropertyBag& directory) {
  SettingsModule module;
  Ref<ISettingsManager> store;
  os::KeyContents root;
  Result result = CreateSettingsManager(module, store);
  if (Succeeded(result)) result = ReadKey(*store, kRegistrationKey, root);
  if (Failed(result)) return result;
  for (const Text& group_name : root.subkeys) {
    const Text group_path = AppendPath(kRegistrationKey, group_name);
    os::KeyContents group;
    ReadKey(*store, group_path, group);
    for (const Text& entry_name : group.subkeys) {
      os::KeyContents entry;
      ReadKey(*store, AppendPath(group_path, entry_name), entry);
      AddRegistration(entry, directory);
    }
  }
  return rc::kOk;
}

template <class Use>
HRESULT WithSavedValues(const Use& use) {
  return Guarded(E_OUTOFMEMORY, [&] {
    zvSettingsHelper settings;
    const HRESULT opened = settings.OpenKey(zvSettingsHelper::kNoWait, ServerComm::kSavedValuesKey,
                                            zvSettingsHelper::Missing::kCreate);
    return Failed(opened) ? opened : use(settings);
  });
}

}  // namespace

Result ServerComm::Initialize() {
  pool_.Initialize();
  Guarded([&] { create_elements_(*this); });  // The service goes on with what was built.
  return rc::kOk;
}

void ServerComm::Shutdown() {
  trace::Info("shutting down");
  stopping_ = true;
  stop_event_.Set();
  calendar_.Stop();

  decltype(elements_) elements;
  {
    const std::lock_guard lock(map_mutex_);
    elements.swap(elements_);
  }
  for (const auto& [id, element] : elements) element->RequestStop();
  for (const auto& [id, element] : elements) element->DisconnectLocked();
  elements.clear();

  Disconnect();
  data_events_.Close();
  pool_.Shutdown();
}

Result ServerComm::RegisterElement(const Ref<ElementImpl>& element, bool add_to_map) {
  if (!element) return rc::kInvalidArgument;
  const Result initialized = element->Initialize();
  if (Failed(initialized)) {
    trace::Error("element {} does not initialize: {}", element->id(), trace::Code{initialized});
    return initialized;
  }
  element->AttachHost(&GetModuleManager());
  if (add_to_map) {
    const std::lock_guard lock(map_mutex_);
    Guarded([&] { elements_[element->id()] = element; });
  }
  return initialized;
}

std::vector<DWORD> ServerComm::ElementIds() const {
  const std::shared_lock lock(map_mutex_);
  std::vector<DWORD> ids;
  ids.reserve(elements_.size());
  for (const auto& [id, element] : elements_) ids.push_back(id);
  return ids;
}

Ref<ElementImpl> ServerComm::GetElement(DWORD id) {
  std::shared_lock lock(map_mutex_);
  const auto found = elements_.find(id);
  if (stopping_ || found == elements_.end()) {
    trace::Warning("no element {}", id);
    return nullptr;
  }
  Ref<ElementImpl> element = found->second;
  lock.unlock();
  return element->EnsureStarted() ? element : nullptr;
}

bool ServerComm::IsElementEnabled(DWORD id) {
  const PropertyBag* directory = GetElementDirectory();
  const bool must_be_listed = id == 0 || id >= channel::kFirstRegisteredId;
  return directory && directory->Contains(id) == must_be_listed;
}

Ref<ElementImpl> ServerComm::GetEnabledElement(DWORD id) {
  return IsElementEnabled(id) ? GetElement(id) : nullptr;
}

const PropertyBag* ServerComm::GetElementDirectory() {
  return directory_loaded_ || LoadElementRegistrations() ? &directory_ : nullptr;
}

std::optional<Text> ServerComm::GetProviderModule(DWORD id) {
  const PropertyBag* directory = GetElementDirectory();
  return directory ? directory->Get<Text>(id) : std::nullopt;
}

bool ServerComm::LoadElementRegistrations() {
  const std::lock_guard lock(registration_mutex_);
  if (directory_loaded_) return true;
  if (!WaitForSettings()) return false;
  if (const Result read = ReadRegistrations(directory_); Failed(read)) {
    RaiseFailure(HResultBitsOf(read));
    return false;
  }
  directory_loaded_ = true;
  return true;
}

bool ServerComm::WaitForSettings() {
  if (os::IsSafeMode()) {
    trace::Warning("there are no settings in safe mode");
    return false;
  }
  if (IsSettingsServiceRunning()) return true;
  trace::Info("waiting for the settings service");
  const Polled waited =
      Poll(kSettingsWaitStep, kSettingsWait, &stop_event_, IsSettingsServiceRunning);
  if (waited == Polled::kTimedOut) RaiseFailure(S_OK);
  return waited == Polled::kDone;
}

Ref<DataEvent> ServerComm::FindDataEvent(TextView name) const {
  Ref<DataEvent> event = data_events_.Find(name);
  if (!event) trace::Error("no data event {}", name);
  return event;
}

DWORD ServerComm::GetDataEventDword(TextView name) const {
  const Ref<DataEvent> event = FindDataEvent(name);
  return event ? event->GetDword() : kNone;
}

Ref<DataEvent> ServerComm::BindDataEvent(DWORD source_id, TextView name) {
  if (stopping_) return nullptr;
  const auto source = source_id != 0 && source_id != kNone ? GetElement(source_id) : nullptr;
  Ref<DataEvent> event = name.empty() ? nullptr : FindDataEvent(name);
  if (!event && source && source->start_threw()) throw HResultException(E_OUTOFMEMORY);
  return event;
}

HRESULT ServerComm::SendRequest(DWORD target_id, DWORD operation, Value value, DWORD addressed_id,
                                DWORD sub_item) {
  const Ref<ElementImpl> target = GetElement(target_id);
  if (!target) return E_FAIL;
  PropertyBag request{{key::Id, addressed_id != 0 ? addressed_id : target_id},
                      {key::Value, std::move(value)},
                      {key::Operation, operation},
                      {key::SubItem, sub_item}};
  return target->ApplyRequest(request);
}

HRESULT ServerComm::SetSilentModeAutoActive(bool active) {
  return SendRequest(id::SilentMode_AutoMode_ActiveSource, op::Set, active);
}

HRESULT ServerComm::SetElementInt(DWORD id, std::int32_t value) {
  return SendRequest(id, op::Set, value);
}

HRESULT ServerComm::SwitchDependentElement(bool on, DWORD dependent_id, DWORD source_id,
                                           TextView name) {
  if (!IsElementEnabled(dependent_id)) return S_OK;
  if (on) {
    DWORD saved = 1;
    if (LoadElementValue(source_id, saved) == E_OUTOFMEMORY) return E_OUTOFMEMORY;
    return SendRequest(source_id, op::Set, saved, dependent_id);
  }
  if (!EnsureElement(source_id)) return E_FAIL;
  const Ref<DataEvent> event = FindDataEvent(name);
  if (!event) return E_FAIL;
  const DWORD current = event->GetDword();
  if (current == 0) {
    trace::Warning("element {} is off already", dependent_id);
    return S_OK;
  }
  const HRESULT saved = SaveElementValue(source_id, current);
  return Failed(saved) ? saved : SendRequest(source_id, op::Set, 0u, dependent_id);
}

HRESULT ServerComm::SaveElementValue(DWORD id, DWORD value) {
  return WithSavedValues(
      [&](zvSettingsHelper& settings) { return settings.SetDword(Concat(id), value); });
}

HRESULT ServerComm::LoadElementValue(DWORD id, DWORD& value) {
  return WithSavedValues(
      [&](zvSettingsHelper& settings) { return settings.GetDword(Concat(id), value); });
}

}  // namespace zv
