#include "src/sources/agg_self_protection.h"

#include "platform/os/text.h"
#include "platform/os/thread.h"
#include "src/common/zv_settings_helper.h"

namespace zv {
namespace {

constexpr TextView kName = u"QorProtect";

// True on the first start after the installation, which it records.
bool NoteFirstSetup() {
  zvSettingsHelper settings;
  DWORD set_up = 0;
  settings.OpenKey(zvSettingsHelper::kNoWait, u"Dynamic\\Zovalis\\Settings\\Config",
                   zvSettingsHelper::Missing::kFail);
  settings.GetDword(kName, set_up);
  if (set_up == 0) settings.SetDword(kName, 1);
  return set_up == 0;
}

}  // namespace

void AggSelfProtection::Start() {
  state_ = Produce(kName);
  state_->SetDword(ReadState(NoteFirstSetup()));
  Source::Start();
}

void AggSelfProtection::WithBackEnd(const std::function<Attempt(ISelfProtection&)>& use) {
  VerifiedModuleLoader module;
  ConnectWithRetries([&] {
    Ref<ISelfProtection> back_end;
    Result result =
        module.LoadFromPathToken(AppendPath(kSelfProtectionFolder, kSelfProtectionModule));
    if (Succeeded(result)) result = module.CreateObject(kSelfProtectionClass, back_end);
    if (back_end) return use(*back_end);
    ReportFailure(HResultBitsOf(result));
    return Attempt::kGiveUp;
  });
}

DWORD AggSelfProtection::ReadState(bool first_setup) {
  DWORD state = kNone;
  WithBackEnd([&](ISelfProtection& back_end) {
    const bool opened = Succeeded(back_end.Open());
    const HRESULT read = opened ? back_end.GetState(state) : ISelfProtection::kNotReady;
    if (Succeeded(read)) return Attempt::kConnected;
    if (first_setup) {
      state = 1;  // A back end that has just been installed may not answer before a restart.
      return Attempt::kGiveUp;
    }
    if (read == ISelfProtection::kNotReady) return Attempt::kRetry;
    ReportFailure(read);
    return Attempt::kGiveUp;
  });
  return state;
}

HRESULT AggSelfProtection::WriteState(DWORD state) {
  HRESULT result = E_FAIL;
  WithBackEnd([&](ISelfProtection& back_end) {
    result = back_end.Open();
    if (Failed(result)) return Attempt::kRetry;
    result = back_end.SetState(state);
    if (result == ISelfProtection::kNotReady) return Attempt::kRetry;
    return Succeeded(result) ? Attempt::kConnected : Attempt::kGiveUp;
  });
  return result;
}

HRESULT AggSelfProtection::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  if (!state_ || request.operation != op::Set || !request.value) return kNotHandled;
  HRESULT result = E_FAIL;
  Update(/*fire=*/true, [&](Changes& changes) {
    os::Thread worker;
    if (!worker.Start("zvDataPr_QorProtect",
                      [&](const os::Event& /*stop*/) { result = WriteState(*request.value); })) {
      return;
    }
    worker.Stop();  // Only waits: the worker heeds the source's stop event, not its own.
    changes.SetDword(state_, Succeeded(result) ? *request.value : kNone);
  });
  return result;
}

}  // namespace zv
