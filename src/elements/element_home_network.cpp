#include "src/elements/element_home_network.h"

#include "src/common/settings_access.h"

namespace zv {
namespace {

constexpr TextView kModelKey = u"Dynamic\\HomeNet\\Model";
constexpr TextView kViewKey = u"Dynamic\\HomeNet\\Settings\\View";

Result ForgetUserNodes(ISettingsManager& store) {
  Ref<ISettingsKey> view;
  Result result = store.OpenKey(kViewKey, view);
  if (Succeeded(result)) result = view->DeleteValue(u"UserNodes");
  return Failed(result) ? result : store.Commit(*view);
}

}  // namespace

HRESULT ElementHomeNetwork::ComputeData() {
  SetPermissionsIfAllowed({.set = 1});
  data().SetDword(key::Value, 0);
  return S_OK;
}

HRESULT ElementHomeNetwork::ApplyRequest(PropertyBag& bag) {
  if (Request{bag}.operation != op::Set) return kNotHandled;
  SettingsModule module;
  Ref<ISettingsManager> manager;
  CreateSettingsManager(module, manager);
  const auto store = Query<ISettingsNotifier>(manager);
  if (!store) return kNotHandled;

  if (const Result deleted = store->DeleteKey(kModelKey); Failed(deleted)) {
    trace::Error("cannot delete {}: {}", kModelKey, trace::Code{deleted});
    return E_FAIL;
  }
  if (Ref<ISettingsKey> model;
      Failed(store->CreateKey(kModelKey, model)) || Failed(store->Commit(*model))) {
    trace::Error("cannot make {} anew", kModelKey);
  }
  if (Failed(ForgetUserNodes(*store))) trace::Warning("cannot forget the user's nodes");
  return S_OK;
}

}  // namespace zv
