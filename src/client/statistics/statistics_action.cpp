// The actions of the statistics element, which go to the statistics service and not to ours.
#include "platform/kq/error_event.h"
#include "platform/kq/result.h"
#include "sdk/zvDataPr/keys.h"
#include "sdk/zvDataPr/statistics_rows.h"
#include "src/client/element_base.h"
#include "src/client/statistics/categories.h"
#include "src/client/statistics/stat_service2_element_helper.h"

namespace zv {
namespace {

HRESULT QueryProductRecords(IStatService& service, std::vector<statistics::Record>& records) {
  const SystemTime now = os::UtcNow();
  for (const auto& category : statistics::CategoriesOf(EnsureProductInfo().type)) {
    records.push_back({.category = category.id, .time = now, .period = category.period});
  }
  return service.QueryRecords(records);
}

HRESULT ReadStatistics(IStatService& service, OptionalBag* out) {
  std::vector<statistics::Record> records;
  const HRESULT queried = out && !*out ? QueryProductRecords(service, records) : E_INVALIDARG;
  if (Failed(queried)) {
    RaiseFailure(queried, ErrorFlags::kUrgent);
    return queried;
  }
  ObjectList sections;
  const HRESULT filled = StatService2ElementHelper::FillSections(records, sections);
  if (Succeeded(filled)) *out = PropertyBag{{statistics_key::Sections, std::move(sections)}};
  return filled;
}

}  // namespace

HRESULT ElementBase::ExecuteStatisticsAction(const ActionCall& call, DWORD action_id) {
  Ref<IStatServiceClient> client;
  ZV_RETURN_IF_FAILED(GetStatisticsClient(client));
  switch (action_id) {
    case action::SwitchStatistics:
      return client->SetEnabled(call.Argument<DWORD>(key::Value).value_or(0) == 0);
    case action::ReadStatistics: return ReadStatistics(*client, call.out);
    default: return E_INVALIDARG;
  }
}

// The client is kept even when it cannot connect, and is not connected a second time.
HRESULT ElementBase::GetStatisticsClient(Ref<IStatServiceClient>& out) {
  const std::lock_guard lock(statistics_mutex_);
  HRESULT connected = S_OK;
  if (!statistics_) {
    statistics_ = CreateStatServiceClient(GetHost());
    connected = statistics_->Connect();
    if (Failed(connected)) RaiseFailure(connected, ErrorFlags::kUrgent);
  }
  out = statistics_;
  return connected;
}

}  // namespace zv
