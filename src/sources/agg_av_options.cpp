#include "src/sources/agg_av_options.h"

#include "platform/os/text.h"
#include "src/common/user_consent.h"

namespace zv {
namespace {

constexpr AvOptionsSource::Option kScanOptions[] = {
    {id::Scan_Compressed, u"Scan_Compressed", u"AV_ScanOption_Compressed"},
    {id::Scan_RootKit, u"Scan_RootKit", u"AV_ScanOption_EnableStealth"},
    {id::Scan_Cookies, u"Scan_Cookies", u"AV_ScanOption_CookieResponse",
     u"Dynamic\\Zovalis\\Settings\\Cookie"},
    {id::Scan_Remove_Compressed, u"Scan_Remove_Compressed", u"AV_ScanOption_RemoveContainers"},
};

constexpr AvOptionsSource::Option kTrustOptions[] = {
    {id::Scanless_Profiles, u"Scanless_Profiles", u"AV_GlobalOpt_TrustProfile"},
};

}  // namespace

AggScanOptions::AggScanOptions(ElementDescriptor descriptor)
    : AvOptionsSource(std::move(descriptor), kScanOptions) {}

AggTrustProfile::AggTrustProfile(ElementDescriptor descriptor)
    : AvOptionsSource(std::move(descriptor), kTrustOptions) {}

void AvOptionsSource::Start() {
  events_.clear();
  for (const Option& option : options_) events_.push_back(Produce(option.event));

  ConnectOnce();
  Update(/*fire=*/false, [&](Changes& changes) {
    const auto engine = engine_.Load();
    for (std::size_t i = 0; i < options_.size(); ++i) {
      DWORD value = kNone;
      if (engine) engine->GetOption(options_[i].engine_name, value);
      changes.SetDword(events_[i], value);
    }
  });
  Source::Start();
}

void AvOptionsSource::OnOptionChanged(TextView name, DWORD value) {
  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (EqualsIgnoreCase(name, options_[i].engine_name)) Report(events_[i], value);
  }
}

HRESULT AvOptionsSource::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  const auto engine = engine_.Load();
  if (!engine || !request.IsSet()) return kNotHandled;
  const auto option = std::ranges::find(options_, *request.element, &Option::element);
  if (option == options_.end()) return kNotHandled;

  const HRESULT set = engine->SetOption(option->engine_name, *request.value);
  if (Failed(set) || option->consent_key.empty()) return set;
  return Succeeded(RecordUserConsent(option->consent_key)) ? S_OK : set;
}

}  // namespace zv
