// zvStats.dll: the statistics service. Suite\Statistics holds "Enabled", "Signals", and for each
// category a value under its GUID, a second one under "<GUID>.Second", and what was submitted under
// "<GUID>.Items". A category's count is its value plus what was submitted in the period.
#include "sdk/suite/statistics.h"

#include "platform/kq/class_factory.h"
#include "sdk/suite/message_handler.h"
#include "sdk/suite/service.h"
#include "suite/common/siblings.h"
#include "suite/common/state.h"

namespace zv::statistics {
namespace {

constexpr TextView kEnabled = u"Enabled";
constexpr TextView kSignals = u"Signals";
constexpr TextView kSecondSuffix = u".Second";
constexpr TextView kItemsSuffix = u".Items";

// A category keeps only its newest.
constexpr std::size_t kMaxItems = 1000;

struct Submitted {
  SystemTime time;
  DWORD count;
};
static_assert(sizeof(Submitted) == sizeof(Item));

Text NameOf(const Guid& category, TextView suffix = {}) {
  return Concat(GuidToString(category), suffix);
}

bool IsInPeriod(const Submitted& item, const Record& record) {
  if (record.period <= kAllTime) return true;
  const auto time = ToTimePoint(item.time);
  const auto end = ToTimePoint(record.time);
  return time && end && *time <= *end &&
         *end - *time <= std::chrono::duration_cast<Duration>(record.period);
}

DWORD CountOf(const Record& record, const os::KeyContents& state) {
  const DWORD* value = std::get_if<DWORD>(state.Find(NameOf(record.category)));
  const Bytes* items = std::get_if<Bytes>(state.Find(NameOf(record.category, kItemsSuffix)));
  DWORD count = value ? *value : 0;
  for (const Submitted& item : FromBlock<Submitted>(items)) {
    if (IsInPeriod(item, record)) count += item.count;
  }
  return count;
}

class StatisticsService final : public Object<IService> {
 public:
  void Uninitialize() override { Stop(); }

  HRESULT Start() override {
    static constexpr Request kRequests[] = {
        {QueryRecordsRequest, &StatisticsService::QueryRecords, kAnyone},
        {QueryCategoryItemsRequest, &StatisticsService::QueryItems, kAnyone},
        {GetCategoryValueRequest, &StatisticsService::GetValue, kAnyone},
        {SubmitRecordRequest, &StatisticsService::Submit, kFullRights},
        {SendSignalRequest, &StatisticsService::Signal, kFullRights},
        {SetCategoryValueRequest, &StatisticsService::SetValue, kFullRights},
        {SetCategoryValuesRequest, &StatisticsService::SetValues, kFullRights},
        {SetEnabledRequest, &StatisticsService::SetEnabled, kFullRights},
    };
    return Guarded(E_OUTOFMEMORY, [&] {
      HRESULT result = suite::CreateServer(kChannel, channel_);
      for (const Request& request : kRequests) {
        if (Succeeded(result)) result = channel_->RegisterHandler(request.id, HandlerOf(request));
      }
      return Failed(result) ? result : channel_->Start();
    });
  }

  void Stop() override {
    if (channel_) std::exchange(channel_, nullptr)->Close();
  }

 private:
  enum Access { kAnyone, kFullRights };

  struct Request {
    Guid id;
    HRESULT (StatisticsService::*serve)(const PropertyBag& request, OptionalBag& reply);
    Access access;
  };

  Ref<IMessageHandler> HandlerOf(const Request& kind) {
    return MakeHandler([this, kind](const Peer& peer, const PropertyBag& bag, OptionalBag& reply) {
      if (kind.access == kFullRights && !peer.full_rights) return E_ACCESSDENIED;
      const std::lock_guard lock(mutex_);
      return (this->*kind.serve)(bag, reply);
    });
  }

  std::vector<Submitted> ItemsOf(const Guid& category) const {
    const Bytes block = state_.GetOr(NameOf(category, kItemsSuffix), Bytes());
    return FromBlock<Submitted>(&block);
  }

  HRESULT QueryRecords(const PropertyBag& request, OptionalBag& reply) {
    auto records = FromBlock<Record>(request.Find<Bytes>(key::Records));
    if (request.GetDword(key::Number) != records.size()) return E_INVALIDARG;
    os::KeyContents state;
    if (Failed(state_.Read(state))) return kNoRecords;
    for (Record& record : records) record.count = CountOf(record, state);
    reply = PropertyBag{{key::Records, ToBlock<Record>(records)}};
    return S_OK;
  }

  HRESULT QueryItems(const PropertyBag& request, OptionalBag& reply) {
    const auto category = request.Get<Guid>(key::Category);
    const auto room = request.GetDword(key::Number);
    if (!category || !room) return E_INVALIDARG;
    const std::vector<Submitted> items = ItemsOf(*category);
    const bool fit = items.size() <= *room;
    reply = PropertyBag{{key::Status, fit ? S_OK : kMoreItems},
                        {key::Number, static_cast<DWORD>(items.size())},
                        {key::Items, fit ? ToBlock<Submitted>(items) : Bytes()}};
    return S_OK;
  }

  HRESULT GetValue(const PropertyBag& request, OptionalBag& reply) {
    const auto category = request.Get<Guid>(key::Category);
    if (!category) return E_INVALIDARG;
    reply = PropertyBag{{key::Number, state_.GetOr(NameOf(*category), 0u)}};
    return S_OK;
  }

  HRESULT Submit(const PropertyBag& request, OptionalBag& /*reply*/) {
    const auto category = request.Get<Guid>(key::Category);
    const auto time = request.Get<SystemTime>(key::Time);
    const auto count = request.GetDword(key::Count);
    if (!category || !time || !count) return E_INVALIDARG;
    if (state_.GetOr(kEnabled, 1u) == 0) return kSwitchedOff;
    std::vector<Submitted> items = ItemsOf(*category);
    if (items.size() >= kMaxItems) items.erase(items.begin());
    items.push_back({*time, *count});
    return state_.Set(NameOf(*category, kItemsSuffix), ToBlock<Submitted>(items));
  }

  HRESULT Signal(const PropertyBag& /*request*/, OptionalBag& /*reply*/) {
    return state_.Set(kSignals, state_.GetOr(kSignals, 0u) + 1);
  }

  HRESULT SetValue(const PropertyBag& request, OptionalBag& /*reply*/) {
    return Store(request, key::Number, {});
  }

  HRESULT SetValues(const PropertyBag& request, OptionalBag& /*reply*/) {
    const HRESULT stored = Store(request, key::SecondNumber, kSecondSuffix);
    return Failed(stored) ? stored : Store(request, key::Number, {});
  }

  HRESULT SetEnabled(const PropertyBag& request, OptionalBag& /*reply*/) {
    const auto enabled = request.GetDword(key::Enabled);
    return enabled ? state_.Set(kEnabled, *enabled) : E_INVALIDARG;
  }

  HRESULT Store(const PropertyBag& request, DWORD value_key, TextView suffix) {
    const auto category = request.Get<Guid>(key::Category);
    const auto value = request.GetDword(value_key);
    return category && value ? state_.Set(NameOf(*category, suffix), *value) : E_INVALIDARG;
  }

  std::mutex mutex_;  // One request at a time, since some read a value in order to write it.
  suite::State state_{u"Statistics"};
  Ref<IServerChannel> channel_;
};

constexpr ClassEntry kClasses[] = {{kServiceClass, MakeFactory<StatisticsService>}};

}  // namespace
}  // namespace zv::statistics

ZV_EXPORT_CLASSES(zv::statistics::kClasses)
