#include "src/elements/element_product_layout.h"

#include "src/common/zv_settings_helper.h"
#include "src/common/zv_version.h"

namespace zv {
namespace {

constexpr DWORD kVersionKey = 2000;
constexpr DWORD kProductTypeKey = 2001;
constexpr DWORD kProductNameKey = 2002;
constexpr DWORD kBrandFileKey = 2003;
constexpr DWORD kLogoNameKey = 2004;
constexpr DWORD kLogoTypeKey = 2005;
constexpr DWORD kOfferEnabledKey = 2006;
constexpr DWORD kOfferAddressKey = 2007;

// The installer writes these keys only when it has something to say.
void OpenOptionalKey(zvSettingsHelper& settings, TextView path) {
  settings.OpenKey(zvSettingsHelper::kNoWait, path, zvSettingsHelper::Missing::kFail);
}

}  // namespace

void ElementProductLayout::Start() {
  product_type_ = provider().BindDataEvent(id::ProductTypeSource, u"ProductType");
  ReadProductName();
  ReadPartnerOffer();
  UserElement::Start();
}

void ElementProductLayout::ReadProductName() {
  zvSettingsHelper settings;
  OpenOptionalKey(settings, u"Dynamic\\Zovalis\\InstallOptions");
  settings.GetStringObject(u"ProductNameCED", product_name_);
  if (product_name_.text.empty()) product_name_.text = GetBrandName();
}

void ElementProductLayout::ReadPartnerOffer() {
  zvSettingsHelper settings;
  OpenOptionalKey(settings, u"Dynamic\\Zovalis\\PartnerLayout");
  settings.GetDword(u"PartnerOfferEnabled", offer_enabled_);
  StringObject address;
  if (offer_enabled_ == 0 || Succeeded(settings.GetStringObject(u"PartnerOfferURL", address))) {
    offer_address_ = address;
  }
  if (address.text.empty()) offer_enabled_ = 0;
}

HRESULT ElementProductLayout::ComputeData() {
  const auto& brand_file = EnsureProductInfo().brand_file;
  data() = {{key::Value, GetBrandName()},
            {kVersionKey, GetVersionString()},
            {kProductNameKey, product_name_},
            {kBrandFileKey, StringObject{brand_file ? brand_file->path() : Text()}},
            {kLogoNameKey, StringObject{u"COBRAND.PNG"}},
            {kLogoTypeKey, StringObject{u"PNG"}},
            {kOfferEnabledKey, offer_enabled_}};
  if (product_type_) data().SetDword(kProductTypeKey, product_type_->GetDword());
  if (offer_address_) data().Set(kOfferAddressKey, *offer_address_);
  return S_OK;
}

}  // namespace zv
