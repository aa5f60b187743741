#include "src/sources/agg_ap.h"

namespace zv {
namespace {

struct Option {
  DWORD element;
  TextView event;
  TextView engine_name;
};

constexpr Option kOptions[] = {
    {id::APBlood, u"APBlood", u"AP_Opt_HeuristicLevel"},
    {id::APSystemStart, u"APSystemStart", u"AP_Opt_DriversSystemStart"},
    {id::APCache, u"APCache", u"AP_Opt_UseCache"},
    {id::APRemovable, u"APRemovable", u"AP_Opt_ScanBR"},
    {id::APPortal, u"APPortal", u"AP_Opt_Portal"},
};

DWORD MapState(DWORD state) {
  if (state == IAutoProtect::kStateUnloaded || state == IAutoProtect::kStateOff) return 0;
  return state >= IAutoProtect::kStateOn && state <= IAutoProtect::kLastRunningState ? 1 : kNone;
}

}  // namespace

void AggAP::Start() {
  enabled_ = Produce(u"AP");
  raw_state_ = Produce(u"APRaw");
  error_ = Produce(MakeErrorName(id()));
  options_.clear();
  for (const Option& option : kOptions) options_.push_back(Produce(option.event));

  ConnectPatiently();
  ReadEngineState(/*fire=*/false);
  Source::Start();
}

void AggAP::ReadEngineState(bool fire) {
  Update(fire, [&](Changes& changes) {
    const auto engine = engine_.Load();
    DWORD state = IAutoProtect::kStateUnknown;
    const HRESULT read = engine ? engine->GetState(state) : E_FAIL;
    changes.SetDword(error_, read);
    changes.SetDword(enabled_, Succeeded(read) ? MapState(state) : kNone);
    changes.SetDword(raw_state_, state);
    for (std::size_t i = 0; i < options_.size(); ++i) {
      DWORD value = kNone;
      if (engine && Failed(engine->GetOption(kOptions[i].engine_name, value))) {
        trace::Error("cannot read {}", kOptions[i].engine_name);
      }
      changes.SetDword(options_[i], value);
    }
  });
}

void AggAP::OnStateChanged(DWORD state) {
  Update(/*fire=*/true, [&](Changes& changes) {
    changes.SetDword(enabled_, MapState(state));
    changes.SetDword(raw_state_, state);
  });
}

void AggAP::OnOptionsChanged(TextView /*name*/, DWORD /*value*/) { ReadEngineState(/*fire=*/true); }

HRESULT AggAP::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  const auto engine = engine_.Load();
  if (!engine || !request.IsWrite()) return kNotHandled;
  if (request.operation == op::Fix || request.element == id::AP) {
    return engine->SetEnabled(request.WantsOn());
  }
  for (const Option& option : kOptions) {
    if (option.element == request.element) {
      return engine->SetOption(option.engine_name, *request.value);
    }
  }
  return kNotHandled;
}

}  // namespace zv
