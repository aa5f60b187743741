// zvStats.dll: the statistics service. Suite\Statistics holds "Enabled", "Signals", and for each
// category a value under its GUID, a second one under "<GUID>.Second", and what was submitted under
// "<GUID>.Items". A category's count is its value plus what was submitted in the period.
#include "sdk/suite/statistics.h"
#include "platform/kq/lock_order.h"

#include <condition_variable>
#include <map>
#include <memory>

#include "platform/kq/class_factory.h"
#include "platform/os/clock.h"
#include "sdk/suite/message_handler.h"
#include "sdk/suite/service.h"
#include "suite/common/siblings.h"
#include "suite/common/state.h"
#include "suite/common/workload.h"

namespace zv::statistics {
namespace {

constexpr TextView kEnabled = u"Enabled";
constexpr TextView kSignals = u"Signals";
constexpr TextView kSecondSuffix = u".Second";
constexpr TextView kItemsSuffix = u".Items";

// A category keeps only its newest.
constexpr std::size_t kMaxItems = 1000;

// What a standard user's requests may take of the service, so that root's are answered at once
// however busy he keeps it: a few at a time, while the rest of them wait for their turn, and each
// for no more records than a user interface asks for. Users with full rights are not counted.
constexpr std::size_t kMaxRequestsOfAUser = 2;
constexpr std::size_t kMaxRequestsOfStandardUsers = 4;
constexpr std::size_t kMaxRecordsOfStandardUser = 64;

// A standard user's reads see the state as it was read from the store at most this long ago, so
// that however fast he asks, he holds up the store's other readers a few times a second at most.
constexpr Duration kSnapshotAge = 100ms;

struct Submitted {
  SystemTime time;
  DWORD count;
};
static_assert(sizeof(Submitted) == sizeof(Item));

Text NameOf(const Guid& category, TextView suffix = {}) {
  return Concat(GuidToString(category), suffix);
}

// The submitted items that a record counts: those of its period that ends at its time.
class Window {
 public:
  explicit Window(const Record& record)
      : end_(ToTimePoint(record.time)),
        length_(std::chrono::duration_cast<Duration>(record.period)),
        all_time_(record.period <= kAllTime) {}

  bool Holds(const Submitted& item) const {
    if (all_time_) return true;
    const auto time = ToTimePoint(item.time);
    return time && end_ && *time <= *end_ && *end_ - *time <= length_;
  }

 private:
  std::optional<TimePoint> end_;
  Duration length_;
  bool all_time_;
};

// The value of that name and type, or null.
template <class T>
const T* FindIn(const os::KeyContents& state, TextView name) {
  return std::get_if<T>(state.Find(name));
}

DWORD CountOf(const Record& record, const os::KeyContents& state) {
  const DWORD* value = FindIn<DWORD>(state, NameOf(record.category));
  const Bytes* items = FindIn<Bytes>(state, NameOf(record.category, kItemsSuffix));
  const Window window(record);
  DWORD count = value ? *value : 0;
  ForEachInBlock<Submitted>(items, [&](const Submitted& item) {
    if (window.Holds(item)) count += item.count;
  });
  return count;
}

// The state that a standard user's reads see.
class Snapshot {
 public:
  // Null when the store cannot be read.
  std::shared_ptr<const os::KeyContents> Get(const suite::State& state) {
    const std::lock_guard lock(mutex_);
    const Duration now = os::Uptime();
    if (!read_ || now - read_at_ >= kSnapshotAge) {
      auto contents = std::make_shared<os::KeyContents>();
      contents_ = Succeeded(state.Read(*contents)) ? std::move(contents) : nullptr;
      read_at_ = now;
      read_ = true;
    }
    return contents_;
  }

 private:
  LeafMutex mutex_{"the statistics' categories"};
  std::shared_ptr<const os::KeyContents> contents_;
  Duration read_at_{};
  bool read_ = false;
};

class StatisticsService final : public Object<IService> {
 public:
  void Uninitialize() override { Stop(); }

  HRESULT Start() override {
    static constexpr Request kRequests[] = {
        {QueryRecordsRequest, &QueryRecords},
        {QueryCategoryItemsRequest, &QueryItems},
        {GetCategoryValueRequest, &GetValue},
        {SubmitRecordRequest, nullptr, &StatisticsService::Submit},
        {SendSignalRequest, nullptr, &StatisticsService::Signal},
        {SetCategoryValueRequest, nullptr, &StatisticsService::SetValue},
        {SetCategoryValuesRequest, nullptr, &StatisticsService::SetValues},
        {SetEnabledRequest, nullptr, &StatisticsService::SetEnabled},
    };
    workload_.Open();
    return Guarded(E_OUTOFMEMORY, [&] {
      HRESULT result = suite::CreateServer(kChannel, channel_);
      for (const Request& request : kRequests) {
        if (Succeeded(result)) result = channel_->RegisterHandler(request.id, HandlerOf(request));
      }
      return Failed(result) ? result : channel_->Start();
    });
  }

  void Stop() override {
    workload_.Close();
    if (channel_) std::exchange(channel_, nullptr)->Close();
  }

 private:
  // Anyone may read; only users with full rights write. A read is given the state, or null when
  // the store cannot be read.
  struct Request {
    Guid id;
    HRESULT (*read)(const os::KeyContents* state, const PropertyBag& request, OptionalBag& reply);
    HRESULT (StatisticsService::*write)(const PropertyBag& request, OptionalBag& reply) = nullptr;
  };

  // A read is one read of the store, which is whole by itself, so reads take no lock: none waits
  // for another, nor for a write. Writes read a value in order to write it, one at a time.
  Ref<IMessageHandler> HandlerOf(const Request& kind) {
    return MakeHandler([this, kind](const Peer& peer, const PropertyBag& bag, OptionalBag& reply) {
      if (kind.write && !peer.full_rights) return E_ACCESSDENIED;
      if (!peer.full_rights && RecordsAsked(bag) > kMaxRecordsOfStandardUser) return kOverBudget;
      const suite::Workload::Place place(workload_, peer);
      if (!place) return E_FAIL;
      if (kind.write) {
        const std::lock_guard lock(write_mutex_);
        return (this->*kind.write)(bag, reply);
      }
      if (!peer.full_rights) return kind.read(snapshot_.Get(state_).get(), bag, reply);
      os::KeyContents state;
      return kind.read(Succeeded(state_.Read(state)) ? &state : nullptr, bag, reply);
    });
  }

  static std::size_t RecordsAsked(const PropertyBag& request) {
    const Bytes* records = request.Find<Bytes>(key::Records);
    return records ? records->size() / sizeof(Record) : 0;
  }

  std::vector<Submitted> ItemsOf(const Guid& category) const {
    const Bytes block = state_.GetOr(NameOf(category, kItemsSuffix), Bytes());
    return FromBlock<Submitted>(&block);
  }

  static HRESULT QueryRecords(const os::KeyContents* state, const PropertyBag& request,
                              OptionalBag& reply) {
    auto records = FromBlock<Record>(request.Find<Bytes>(key::Records));
    if (request.GetDword(key::Number) != records.size()) return E_INVALIDARG;
    if (!state) return kNoRecords;
    for (Record& record : records) record.count = CountOf(record, *state);
    reply = PropertyBag{{key::Records, ToBlock<Record>(records)}};
    return S_OK;
  }

  static HRESULT QueryItems(const os::KeyContents* state, const PropertyBag& request,
                            OptionalBag& reply) {
    const auto category = request.Get<Guid>(key::Category);
    const auto room = request.GetDword(key::Number);
    if (!category || !room) return E_INVALIDARG;
    const Bytes* stored = state ? FindIn<Bytes>(*state, NameOf(*category, kItemsSuffix)) : nullptr;
    const std::size_t count = stored ? stored->size() / sizeof(Submitted) : 0;
    const bool fit = count <= *room;
    Bytes items;
    if (fit && stored) items.assign(stored->begin(), stored->begin() + count * sizeof(Submitted));
    reply = PropertyBag{{key::Status, fit ? S_OK : kMoreItems},
                        {key::Number, static_cast<DWORD>(count)},
                        {key::Items, std::move(items)}};
    return S_OK;
  }

  static HRESULT GetValue(const os::KeyContents* state, const PropertyBag& request,
                          OptionalBag& reply) {
    const auto category = request.Get<Guid>(key::Category);
    if (!category) return E_INVALIDARG;
    const DWORD* value = state ? FindIn<DWORD>(*state, NameOf(*category)) : nullptr;
    reply = PropertyBag{{key::Number, value ? *value : 0u}};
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

  RankedMutex<LockRank::kStatisticsWrite> write_mutex_{"the statistics' write lock"};
  suite::Workload workload_{kMaxRequestsOfAUser, kMaxRequestsOfStandardUsers};
  Snapshot snapshot_;
  suite::State state_{u"Statistics"};
  Ref<IServerChannel> channel_;
};

constexpr ClassEntry kClasses[] = {{kServiceClass, MakeFactory<StatisticsService>}};

}  // namespace
}  // namespace zv::statistics

ZV_EXPORT_CLASSES(zv::statistics::kClasses)
