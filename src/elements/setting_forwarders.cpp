#include "src/elements/setting_forwarders.h"

#include "platform/kq/result.h"
#include "sdk/suite/im_config.h"
#include "sdk/zvDataPr/action_ids.h"
#include "src/common/av_objects.h"
#include "src/common/user_consent.h"
#include "src/sources/agg_home_net_port.h"
#include "src/sources/agg_job.h"

namespace zv {
namespace {

// The firewall's time to finish a reset.
constexpr Duration kResetPause = 1000ms;

constexpr DWORD kRemoveLowRisks = 0;
constexpr DWORD kIgnoreLowRisks = 1;

constexpr TextView kThreadsOption = u"AV_ScanOption_Threads";

HRESULT SetLowRiskAvOptions(DWORD response) {
  VerifiedModuleLoader module;
  Ref<IGlobalOptions> options;
  Result result = LoadModuleFromInstallDir(module, kAvEngineModule);
  if (Succeeded(result)) result = module.CreateObject(kAvOptionsClass, options);
  if (Failed(result)) return ResultToHResult(result);
  const HRESULT first = options->SetOption(u"AV_GlobalOpt_Response", response == kRemoveLowRisks);
  const HRESULT second = options->SetOption(u"AV_GlobalOpt_IgnoreLow", response == kIgnoreLowRisks);
  return Failed(first) ? first : second;
}

ElementDescriptor WithJobItemName(ElementDescriptor descriptor) {
  if (descriptor.bit_mask != 0) descriptor.name = AggJob::ThresholdName(descriptor.name);
  return descriptor;
}

}  // namespace

HRESULT ElementIM::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  const bool ignores = request.operation == op::IgnoreHealth;
  if (!ignores && request.operation != op::Set && request.operation != op::Fix) return E_NOTIMPL;
  if (request.operation == op::Set && !request.value) return kNotHandled;

  Ref<IImConfig> config;
  const Result created =
      CreateObjectFromModule(ModuleFolder::kInstallation, kImConfigModule, kImConfigClass, config);
  if (!config) trace::Error("no messenger configuration: {}", trace::Code{created});
  return config && config->SetEnabled(!ignores && request.WantsOn()) ? S_OK : E_FAIL;
}

HRESULT ElementFWReset::ApplyRequest(PropertyBag& bag) {
  const HRESULT reset = ElementSetting::ApplyRequest(bag);
  if (!WasTaken(reset)) return reset;
  stop_event().Wait(kResetPause);
  PropertyBag news{{key::Id, AggHomeNetPort::kFirewallWasReset}};
  if (const HRESULT told = Forward(id::HomeNetPortSource, news); Failed(told)) {
    trace::Error("the home network does not follow the reset: {}", trace::Code{told});
  }
  return reset;
}

void ElementLowRisk::FillUserClassData() {
  SetPermissionsForAll({.set = 1, .launch = GrantIf(descriptor().action_id != kNone)});
}

HRESULT ElementLowRisk::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  ZV_RETURN_IF_FAILED(Forward(descriptor().source_id, bag));
  if (!request.value) return E_FAIL;
  if (const HRESULT set = SetLowRiskAvOptions(*request.value); Failed(set)) {
    trace::Error("the engine does not follow the low-risk response: {}", trace::Code{set});
  }
  Forward(id::FirewallSource, bag);
  return RecordUserConsent(u"Dynamic\\Zovalis\\Settings\\LowRisk");
}

HRESULT ElementScanThreads::ApplyRequest(PropertyBag& bag) {
  const auto threads = Request{bag}.value;
  ZV_RETURN_IF_FAILED(Forward(descriptor().source_id, bag));
  Ref<IAvOptions> options;
  if (!threads || Failed(LoadAvScanOptions(options))) {
    trace::Error("the number of threads does not reach the engine");
    return E_FAIL;
  }
  if (*threads == 0) return options->RemoveOption(kThreadsOption);
  // To the engine 0 is a scan without further threads.
  return options->SetOption(kThreadsOption, *threads == 1 ? 0 : *threads);
}

HRESULT ElementStreamingUser::ApplyRequest(PropertyBag& bag) {
  const HRESULT stored = ElementSetting::ApplyRequest(bag);
  if (Failed(stored) || !Request{bag}.value) return stored;
  return Forward(id::StreamingJobSource, bag, stored);
}

ElementJob::ElementJob(ElementDescriptor descriptor)
    : ElementSetting(WithJobItemName(std::move(descriptor))) {}

HRESULT ElementJob::ComputeData() {
  const HRESULT computed = ElementSetting::ComputeData();
  if (Succeeded(computed) && descriptor().bit_mask != 0) {
    data().SetDword(key::Value, (source_item()->GetDword() & descriptor().bit_mask) != 0);
  }
  return computed;
}

HRESULT ElementJob::ApplyRequest(PropertyBag& bag) {
  const auto source = provider().GetElement(descriptor().source_id);
  auto* job = dynamic_cast<AggJob*>(source.get());
  return job ? job->ApplyJobRequest(bag, descriptor().bit_mask) : kNotHandled;
}

void ElementFixWizard::Start() {
  if (provider().IsElementEnabled(id::FixListLink)) action_id_ = action::ShowFixPanel;
  ElementSetting::Start();
}

HRESULT ElementFixWizard::ComputeData() {
  const HRESULT computed = ElementSetting::ComputeData();
  if (Succeeded(computed)) data().SetDword(key::Action, action_id_);
  return computed;
}

void ElementFixWizard::FillUserClassData() { SetPermissionsForAll({.set = 1, .launch = 1}); }

}  // namespace zv
