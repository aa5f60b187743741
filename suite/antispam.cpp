// antispam.dll: both components of the anti-spam feature. They say what they were told.
#include "sdk/suite/antispam.h"
#include "platform/kq/class_factory.h"
#include "sdk/zvDataPr/keys.h"
#include "suite/common/announce.h"

namespace zv::suite {
namespace {

class AntispamSetting final : public Object<IAntispamSetting> {
 public:
  HRESULT GetProperties(PropertyBag*& out) override {
    out = &properties_;
    return S_OK;
  }

  HRESULT Apply(const PropertyBag& data, DWORD /*flags*/) override {
    return Tell(u"Anti-spam", data);
  }

  HRESULT ApplyToMailClient(const PropertyBag& data, DWORD /*flags*/,
                            OptionalBag& /*outcome*/) override {
    return Tell(u"Anti-spam in the mail client", data);
  }

 private:
  HRESULT Tell(TextView who, const PropertyBag& data) const {
    if (properties_.GetDword(key::Value) != 1u) return S_FALSE;
    return Announce(who, u": element ", data.GetDword(key::Id).value_or(0), u" is about to be set");
  }

  PropertyBag properties_;
};

constexpr ClassEntry kClasses[] = {
    {kAntispamComponent, MakeFactory<AntispamSetting>},
    {kAntispamMailClientComponent, MakeFactory<AntispamSetting>},
};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
