#include "src/client/jobs/refresh_job.h"

#include "platform/kq/error_report.h"
#include "sdk/zvDataPr/keys.h"
#include "src/common/mui_resource_loader.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

constexpr DWORD kJobKindParameter = 1;
constexpr DWORD kJobKind = 8;

DWORD StringIdOf(JobRunState state) {
  constexpr DWORD kDoneString = 40000;
  constexpr DWORD kWorkingString = 40001;
  constexpr DWORD kFailedString = 40002;
  if (state == JobRunState::kDone) return kDoneString;
  return state == JobRunState::kFailed ? kFailedString : kWorkingString;
}

}  // namespace

HRESULT RefreshJob::SetElementIds(const PropertyBag* list) {
  if (!list) return E_INVALIDARG;
  return Guarded(E_OUTOFMEMORY, [&] {
    for (DWORD index = 0; index < list->size(); ++index) {
      if (const auto id = list->GetDword(index)) ids_.push_back(*id);
    }
    return S_OK;
  });
}

HRESULT RefreshJob::GetParameters(PropertyBag& out) {
  const std::lock_guard lock(parameters_mutex_);
  if (!parameters_ && !Guarded([&] { parameters_ = PropertyBag{{kJobKindParameter, kJobKind}}; })) {
    return E_OUTOFMEMORY;
  }
  out = *parameters_;
  return S_OK;
}

void RefreshJob::Run(Ref<IJobStatusSink> sink) {
  const auto enter = [&](JobRunState state) {
    state_ = state;
    if (sink) sink->OnState(state);
  };
  enter(JobRunState::kRunning);
  enter(Guarded(false, [&] { return FixElements(); }) ? JobRunState::kDone : JobRunState::kFailed);
}

bool RefreshJob::FixElements() const {
  constexpr DWORD kWaitArgument = 3;
  Ref<IDataProvider> provider;
  std::vector<Ref<IElementData>> elements(ids_.size());
  if (ids_.empty() || Failed(CreateDataProviderObject(provider)) ||
      Failed(provider->GetElements(ids_.data(), ids_.size(), elements.data()))) {
    return false;
  }
  for (const auto& element : elements) {
    PropertyBag arguments{{kWaitArgument, true}};
    if (element) element->ExecuteAction(op::Fix, &arguments, nullptr);
  }
  return true;
}

HRESULT RefreshJob::GetStateText(ObjectList& out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    auto text = kqMUIResourceLoader::LoadString(StringIdOf(state_));
    if (!text) return E_INVALIDARG;
    out = {StringObject{std::move(*text)}};
    return S_OK;
  });
}

}  // namespace zv
