// sarvik.dll: keeps its switch. It finds no messengers, but counts how often it was asked to look.
#include "sdk/suite/im_config.h"

#include "platform/kq/class_factory.h"
#include "suite/common/siblings.h"
#include "suite/common/state.h"

namespace zv::suite {
namespace {

constexpr TextView kSharedKey = u"Dynamic\\Zovalis\\Settings\\IMConfig";

class ImConfig final : public Object<IImConfig> {
 public:
  bool SetEnabled(bool enabled) override {
    return Guarded(false, [&] {
      Ref<ISettingsManager> store;
      Ref<ISettingsKey> key;
      return Succeeded(CreateSharedObject(kSettingsModule, kSettingsManagerClass, store)) &&
             Succeeded(store->CreateKey(kSharedKey, key)) &&
             Succeeded(key->SetDword(u"Enabled", enabled)) && Succeeded(store->Commit(*key));
    });
  }

  void DetectClients() override { state_.Set(u"Detections", state_.GetOr(u"Detections", 0u) + 1); }

 private:
  State state_{u"IMConfig"};
};

constexpr ClassEntry kClasses[] = {{kImConfigClass, MakeFactory<ImConfig>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
