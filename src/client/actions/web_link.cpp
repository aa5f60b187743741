#include "src/client/actions/web_link.h"

#include "platform/os/trace.h"
#include "sdk/suite/foreign_elements.h"
#include "sdk/suite/widget_settings.h"
#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/keys.h"
#include "sdk/zvDataPr/widgets.h"
#include "src/client/actions/browser.h"
#include "src/client/element_base.h"
#include "src/common/bag_text.h"
#include "src/common/siblings.h"
#include "src/common/zv_version.h"

namespace zv {
namespace {

// Of foreign::Site.
constexpr Duration kSiteElementWait = 180000ms;
constexpr DWORD kSiteNameKey = 2040;
constexpr DWORD kPartnerIdKey = 2041;
constexpr DWORD kOtherPartnerIdKey = 2094;

DWORD WidgetIdOf(DWORD element_id) {
  const bool of_family = element_id == id::PrivacyControl || element_id == id::PrivacyControl2 ||
                         element_id == id::Gardlet;
  return of_family ? id::FamilyAccount : element_id;
}

// Empty when it cannot be read.
PropertyBag ReadElement(DWORD id, Duration timeout) {
  Ref<IElementData> element;
  PropertyBag data;
  if (Failed(GetElementFromHost(id, timeout, element)) || Failed(element->GetData(data))) return {};
  return data;
}

std::optional<Text> GetWidgetAccountId(DWORD widget_id) {
  const PropertyBag data = ReadElement(id::OnlineAccount, 0ms);
  const auto* records = data.Find<PropertyBag>(key::Value);
  const auto* record = records ? records->Find<PropertyBag>(widget_id) : nullptr;
  return record ? GetTextValue(*record, account_key::Name) : std::nullopt;
}

std::optional<Text> GetWidgetEnvironment(DWORD widget_id) {
  const auto settings = GetHostComponent<IWidgetSettings>(kWidgetSettingsComponent);
  Ref<ISettingsKey> key;
  if (settings) settings->OpenKey(WidgetSettingsPath(widget_id), key);
  Text environment;
  if (!key || Failed(key->GetString(u"env", environment))) return std::nullopt;
  return environment;
}

void AddIfKnown(URLGetRequestBuilder& builder, TextView name, const std::optional<Text>& value) {
  if (value) return builder.AddParam(name, *value);
  trace::Info("the link goes without \"{}\"", name);
}

}  // namespace

void AddLanguageParam(URLGetRequestBuilder& builder) {
  if (!GetLanguageText().empty()) builder.AddParam(u"plang", GetLanguageText());
}

void AddAccountIdParam(DWORD element_id, URLGetRequestBuilder& builder) {
  AddIfKnown(builder, u"accountid", GetWidgetAccountId(WidgetIdOf(element_id)));
}

void AddEnvironmentParam(DWORD element_id, URLGetRequestBuilder& builder) {
  AddIfKnown(builder, u"env", GetWidgetEnvironment(WidgetIdOf(element_id)));
}

void AddProductParam(URLGetRequestBuilder& builder) {
  builder.AddParam(u"product", GetProductCode());
}

void AddSiteParams(URLGetRequestBuilder& builder) {
  const PropertyBag site = ReadElement(foreign::Site, kSiteElementWait);
  AddIfKnown(builder, u"siteName", GetStringItem(site, kSiteNameKey));
  auto partner = site.GetDword(kPartnerIdKey);
  if (!partner) partner = site.GetDword(kOtherPartnerIdKey);
  if (partner) builder.AddParamNumber(u"pid", *partner);
}

HRESULT ElementBase::OpenWebLink(TextView address, LinkParameters parameters) {
  return Guarded(E_OUTOFMEMORY, [&] {
    URLGetRequestBuilder builder;
    builder.SetBaseUrl(address);
    if (parameters != LinkParameters::kNone) AddLanguageParam(builder);
    if (parameters == LinkParameters::kAll) {
      AddAccountIdParam(id(), builder);
      AddEnvironmentParam(id(), builder);
      AddProductParam(builder);
      AddSiteParams(builder);
    }
    return OpenInBrowser(builder.url());
  });
}

HRESULT ElementBase::OpenBrandPage(const ActionCall& /*call*/, DWORD address_string) {
  return OpenInBrowser(LoadBrandString(address_string).value_or(u""));
}

}  // namespace zv
