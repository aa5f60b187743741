#include "src/sources/agg_shields.h"

#include "platform/kq/result.h"

namespace zv {
namespace {

struct Setting {
  DWORD key;
  TextView event;
  bool inverted;  // The engine's 0 is the user's "on".
};

constexpr Setting kSettings[] = {
    {shields::kAdvancedMode, u"ShieldsAdv", false},
    {shields::kLowRiskResponse, u"ShieldsLowResponse", true},
    {shields::kLowRiskFeedback, u"ShieldsLowFbk", true},
    {shields::kSubmission, u"ShieldSub", false},
};

constexpr DWORD kNoFeedback = 2;

DWORD MapState(DWORD state) {
  if (state == shields::kStateFailed) return kNone;
  return state == shields::kStateOn || state == shields::kStateStarting ? 1 : 0;
}

PropertyBag::Entry ToEngineSetting(DWORD element, DWORD value) {
  const bool on = value != 0;
  switch (element) {
    case id::Shields: return {shields::kState, DWORD{on}};
    case id::ShieldsAdv: return {shields::kAdvancedMode, value};
    case id::ShieldsLowResponse: return {shields::kLowRiskResponse, DWORD{!on}};
    case id::ShieldsLowFbk: return {shields::kLowRiskFeedback, on ? 0u : kNoFeedback};
    case id::SubmissionEnabled: return {shields::kSubmission, DWORD{on}};
    default: return {shields::kState, value};
  }
}

}  // namespace

void AggShields::Start() {
  enabled_ = Produce(u"Shields");
  error_ = Produce(MakeErrorName(id()));
  settings_.clear();
  for (const Setting& setting : kSettings) settings_.push_back(Produce(setting.event));

  // Until the engine says otherwise, the shields are taken to be on their way up.
  enabled_->SetDword(MapState(shields::kStateStarting));
  for (const auto& setting : settings_) setting->SetDword(kNone);

  const HRESULT connected = ConnectPatiently();
  Update(/*fire=*/false, [&](Changes& changes) {
    const auto engine = engine_.Load();
    const HRESULT result = engine ? ReadEngineState(*engine, changes) : connected;
    if (Failed(result)) changes.SetDword(error_, result);
  });
  Source::Start();
}

HRESULT AggShields::ReadEngineState(IShields& engine, Changes& changes) {
  PropertyBag settings;
  ZV_RETURN_IF_FAILED(engine.QuerySettings(settings));
  if (const auto state = settings.GetDword(shields::kState)) {
    changes.SetDword(enabled_, MapState(*state));
  }
  TakeSettings(settings, changes);
  return settings.GetDword(shields::kSubmission) ? S_OK : E_NOT_FOUND;
}

void AggShields::TakeSettings(const PropertyBag& settings, Changes& changes) {
  for (std::size_t i = 0; i < settings_.size(); ++i) {
    if (const auto value = settings.GetDword(kSettings[i].key)) {
      changes.SetDword(settings_[i], kSettings[i].inverted ? DWORD{*value == 0} : *value);
    }
  }
}

void AggShields::OnShieldsChanged(Change change, const PropertyBag& settings) {
  Update(/*fire=*/true, [&](Changes& changes) {
    if (change == Change::kSettings) {
      TakeSettings(settings, changes);
    } else if (change == Change::kState) {
      const auto state = settings.GetDword(shields::kState);
      changes.SetDword(error_, settings.GetDword(shields::kLastError).value_or(0));
      changes.SetDword(enabled_, state ? MapState(*state) : kNone);
    }
  });
}

HRESULT AggShields::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  const auto engine = engine_.Load();
  const bool has_value = request.operation == op::Fix || (request.operation && request.value);
  if (!engine || !request.element || !has_value) return kNotHandled;
  return engine->ApplySettings({ToEngineSetting(*request.element, request.NewValue())});
}

}  // namespace zv
