// zvStats.dll: the statistics service. Suite\Statistics holds "Enabled", "Signals", and for each
// category a value under its GUID, a second one under "<GUID>.Second", and what was submitted under
// "<GUID>.Items". A category's count is its value plus what was submitted in the period.
#include "sdk/suite/statistics.h"

#include <map>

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

// What a standard user's requests may take of the service, so that root's are answered at once
// however busy he keeps it: a few at a time, and each for no more records than a user interface
// asks for. Users with full rights are not counted.
constexpr std::size_t kMaxRequestsOfAUser = 2;
constexpr std::size_t kMaxRequestsOfStandardUsers = 4;
constexpr std::size_t kMaxRecordsOfStandardUser = 64;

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

DWORD CountOf(const Record& record, const os::KeyContents& state) {
  const DWORD* value = std::get_if<DWORD>(state.Find(NameOf(record.category)));
  const Bytes* items = std::get_if<Bytes>(state.Find(NameOf(record.category, kItemsSuffix)));
  const Window window(record);
  DWORD count = value ? *value : 0;
  ForEachInBlock<Submitted>(items, [&](const Submitted& item) {
    if (window.Holds(item)) count += item.count;
  });
  return count;
}

// How many requests of each standard user the service works on.
class Workload {
 public:
  // Holds a place for one request, if there is one, until it goes.
  class Place {
   public:
    Place(Workload& workload, const Peer& peer) : workload_(workload), peer_(peer) {
      held_ = peer.full_rights || workload_.Take(peer.user);
    }
    ~Place() {
      if (held_ && !peer_.full_rights) workload_.GiveBack(peer_.user);
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    explicit operator bool() const { return held_; }

   private:
    Workload& workload_;
    const Peer peer_;
    bool held_ = false;
  };

 private:
  bool Take(os::UserId user) {
    const std::lock_guard lock(mutex_);
    std::size_t& held = held_[user];
    if (held >= kMaxRequestsOfAUser || total_ >= kMaxRequestsOfStandardUsers) {
      if (held == 0) held_.erase(user);
      return false;
    }
    ++held;
    ++total_;
    return true;
  }

  void GiveBack(os::UserId user) {
    const std::lock_guard lock(mutex_);
    if (--held_[user] == 0) held_.erase(user);
    --total_;
  }

  std::mutex mutex_;
  std::map<os::UserId, std::size_t> held_;
  std::size_t total_ = 0;
};

class StatisticsService final : public Object<IService> {
 public:
  void Uninitialize() override { Stop(); }

  HRESULT Start() override {
    static constexpr Request kRequests[] = {
        {QueryRecordsRequest, &StatisticsService::QueryRecords, kRead},
        {QueryCategoryItemsRequest, &StatisticsService::QueryItems, kRead},
        {GetCategoryValueRequest, &StatisticsService::GetValue, kRead},
        {SubmitRecordRequest, &StatisticsService::Submit, kWrite},
        {SendSignalRequest, &StatisticsService::Signal, kWrite},
        {SetCategoryValueRequest, &StatisticsService::SetValue, kWrite},
        {SetCategoryValuesRequest, &StatisticsService::SetValues, kWrite},
        {SetEnabledRequest, &StatisticsService::SetEnabled, kWrite},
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
  // Anyone may read; only users with full rights write.
  enum Access { kRead, kWrite };

  struct Request {
    Guid id;
    HRESULT (StatisticsService::*serve)(const PropertyBag& request, OptionalBag& reply);
    Access access;
  };

  // A read is one read of the store, which is whole by itself, so reads take no lock: none waits
  // for another, nor for a write. Writes read a value in order to write it, one at a time.
  Ref<IMessageHandler> HandlerOf(const Request& kind) {
    return MakeHandler([this, kind](const Peer& peer, const PropertyBag& bag, OptionalBag& reply) {
      if (kind.access == kWrite && !peer.full_rights) return E_ACCESSDENIED;
      const Workload::Place place(workload_, peer);
      if (!place || (!peer.full_rights && RecordsAsked(bag) > kMaxRecordsOfStandardUser)) {
        return kOverBudget;
      }
      if (kind.access == kRead) return (this->*kind.serve)(bag, reply);
      const std::lock_guard lock(write_mutex_);
      return (this->*kind.serve)(bag, reply);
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
    Bytes items = state_.GetOr(NameOf(*category, kItemsSuffix), Bytes());
    const std::size_t count = items.size() / sizeof(Submitted);
    const bool fit = count <= *room;
    items.resize(fit ? count * sizeof(Submitted) : 0);
    reply = PropertyBag{{key::Status, fit ? S_OK : kMoreItems},
                        {key::Number, static_cast<DWORD>(count)},
                        {key::Items, std::move(items)}};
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

  std::mutex write_mutex_;
  Workload workload_;
  suite::State state_{u"Statistics"};
  Ref<IServerChannel> channel_;
};

constexpr ClassEntry kClasses[] = {{kServiceClass, MakeFactory<StatisticsService>}};

}  // namespace
}  // namespace zv::statistics

ZV_EXPORT_CLASSES(zv::statistics::kClasses)
