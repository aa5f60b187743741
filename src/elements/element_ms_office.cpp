#include "src/elements/element_ms_office.h"

#include "platform/kq/error_event.h"
#include "platform/kq/paths.h"
#include "platform/os/com_registration.h"
#include "platform/os/text.h"
#include "sdk/suite/office_plugin.h"
#include "src/common/zv_version.h"

namespace zv {
namespace {

constexpr Guid kAntiVirusCategory = "{56FFCC30-D398-11D0-B2AE-00A0C908FA49}"_guid;
constexpr DWORD kCategoryLocale = 1033;
constexpr TextView kProgId = u"TessanAntiVirus.OfficeAntiVirus";
constexpr TextView kVersionedProgId = u"TessanAntiVirus.OfficeAntiVirus.1";
constexpr TextView kDescription = u"Vaelor Tessan AntiVirus OfficeAntiVirus Class";

struct Keys {
  os::RegKey versioned{os::Hive::kClassesRoot, kVersionedProgId};
  os::RegKey unversioned{os::Hive::kClassesRoot, kProgId};
  os::RegKey clsid = os::ClassKey(kOfficePluginClass);
};

// Its error event carries no result.
HRESULT KeyFailure(const os::RegKey& key) {
  trace::Error("cannot change {}", key.tree_path());
  RaiseFailure(S_OK);
  return E_FAIL;
}

HRESULT WriteEntries(const Keys& keys, TextView server) {
  const Text clsid = GuidToString(kOfficePluginClass);
  const Text type_library = GuidToString(kOfficePluginTypeLibrary);
  const struct {
    os::RegKey key;
    TextView data;
    TextView name;
  } entries[] = {
      {keys.versioned, kDescription},
      {keys.versioned.Child(u"CLSID"), clsid},
      {keys.unversioned, kDescription},
      {keys.unversioned.Child(u"CLSID"), clsid},
      {keys.unversioned.Child(u"CurVer"), kVersionedProgId},
      {keys.clsid.Child(u"ProgID"), kVersionedProgId},
      {keys.clsid.Child(u"VersionIndependentProgID"), kProgId},
      {keys.clsid.Child(u"InprocServer32"), server},
      {keys.clsid.Child(u"InprocServer32"), u"Apartment", u"ThreadingModel"},
      {keys.clsid.Child(u"TypeLib"), type_library},
  };
  for (const auto& [key, data, name] : entries) {
    if (Failed(key.Set(name, Text(data)))) return KeyFailure(key);
  }
  return S_OK;
}

HRESULT Register(TextView server) {
  if (server.size() > kMaxPath) return Reported(E_BAD_FORMAT);
  const Keys keys;
  if (Failed(keys.clsid.Delete())) trace::Warning("cannot remove the earlier registration");
  HRESULT result = os::RegisterCategory(kAntiVirusCategory, kCategoryLocale, {});
  if (Succeeded(result)) result = os::RegisterClassCategory(kOfficePluginClass, kAntiVirusCategory);
  if (Failed(result)) return Reported(result);
  result = WriteEntries(keys, server);
  return Failed(result) ? result : Reported(os::RegisterTypeLibrary(server));
}

HRESULT Unregister(TextView server) {
  Reported(os::UnregisterClassCategory(kOfficePluginClass, kAntiVirusCategory));
  const Keys keys;
  for (const os::RegKey& key : {keys.versioned, keys.unversioned, keys.clsid}) {
    if (!key.Exists() || Failed(key.Delete())) return KeyFailure(key);
  }
  Reported(os::UnregisterTypeLibrary(server));
  return S_OK;
}

}  // namespace

HRESULT ElementMSOffice::ComputeData() {
  SetPermissionsIfAllowed({.set = 1, .options = 1});
  data().SetDword(key::Value, os::ImplementedCategoriesKey(kOfficePluginClass).Exists());
  data().SetDword(key::DefaultValue, 0);
  data().SetDword(key::UiKind, 0);
  return S_OK;
}

HRESULT ElementMSOffice::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  const bool sets = request.operation == op::Set && request.value;
  if (!sets && request.operation != op::Fix) return E_FAIL;
  const HRESULT result = SetRegistration(request.WantsOn());
  Recompute(/*only_if_changed=*/true);  // A switch that failed may have got halfway.
  return result;
}

HRESULT ElementMSOffice::SetRegistration(bool on) {
  const Text server = AppendPath(EnsureProductInfo().install_folder, kOfficePluginFile);
  const std::lock_guard lock(registration_mutex_);
  return on ? Register(server) : Unregister(server);
}

}  // namespace zv
