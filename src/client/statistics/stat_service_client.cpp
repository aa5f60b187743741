#include "src/client/statistics/stat_service_client.h"

#include <algorithm>

#include "platform/kq/error_event.h"
#include "platform/kq/error_report.h"
#include "platform/kq/lock_order.h"
#include "platform/kq/object.h"
#include "platform/os/trace.h"
#include "src/common/siblings.h"

namespace zv {
namespace statistics {
namespace {

// The failures of a request that raise no error event.
using Expected = std::span<const HRESULT>;
constexpr HRESULT kWhileIdle[] = {kSwitchedOff, kNotReady};
constexpr HRESULT kWhileIdleOrEmpty[] = {kSwitchedOff, kNotReady, kNoRecords};

HRESULT Report(HRESULT failure, std::source_location where = std::source_location::current()) {
  RaiseFailure(failure, ErrorFlags::kUrgent, where);
  return failure;
}

class StatServiceClient final : public Object<IStatServiceClient> {
 public:
  void Uninitialize() override {
    if (const auto channel = channel_.Take()) {
      if (const HRESULT closed = channel->Close(); Failed(closed)) Report(closed);
    }
  }

  HRESULT Connect() override {
    const std::lock_guard lock(connect_mutex_);
    if (channel_.Load()) return S_OK;
    const HRESULT opened = OpenChannel();
    if (Succeeded(opened)) return opened;
    if (opened != E_OUTOFMEMORY) Report(opened);  // The step, and then the connection as a whole.
    return Report(opened);
  }

  HRESULT SubmitRecord(const Guid& category, const SystemTime& time, DWORD count,
                       DWORD detail) override {
    if (!channel_.Load()) return Report(E_FAIL);
    return Tell(
        SubmitRecordRequest, kWhileIdle,
        {{key::Category, category}, {key::Time, time}, {key::Count, count}, {key::Detail, detail}});
  }

  HRESULT QueryRecord(const Guid& category, SystemTime& time, DWORD& count) override {
    Record record{category, time};
    const HRESULT queried = QueryRecords({&record, 1});
    if (Failed(queried)) return queried;
    time = record.time;
    count = record.count;
    return queried;
  }

  HRESULT QueryRecords(std::span<Record> records) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      PropertyBag reply;
      const HRESULT called = Call(QueryRecordsRequest, kWhileIdleOrEmpty,
                                  {{key::Records, ToBlock<Record>(records)},
                                   {key::Number, static_cast<DWORD>(records.size())}},
                                  reply);
      if (Failed(called)) return called;
      const auto answered = FromBlock<Record>(reply.Find<Bytes>(key::Records));
      if (answered.size() < records.size()) return Report(E_FAIL);
      std::copy_n(answered.begin(), records.size(), records.begin());
      return S_OK;
    });
  }

  HRESULT QueryCategoryItems(const Guid& category, std::span<Item> items, DWORD& count) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      PropertyBag reply;
      const HRESULT called = Call(QueryCategoryItemsRequest, kWhileIdle,
                                  {{key::Category, category},
                                   {key::Items, ToBlock<Item>(items)},
                                   {key::Number, static_cast<DWORD>(items.size())}},
                                  reply);
      if (Failed(called)) return called;
      const auto status = reply.Get<HRESULT>(key::Status);
      const auto claimed = reply.GetDword(key::Number);
      if (!status || !claimed) return Report(E_FAIL);
      if (status == kMoreItems) {
        count = *claimed;
        return kMoreItems;
      }
      const auto answered = FromBlock<Item>(reply.Find<Bytes>(key::Items));
      if (answered.size() < *claimed) return Report(E_FAIL);
      count = std::min<std::size_t>(*claimed, items.size());
      std::copy_n(answered.begin(), count, items.begin());
      return *status;
    });
  }

  HRESULT SendSignal() override { return Tell(SendSignalRequest, kWhileIdle, {}); }

  HRESULT SetCategoryValue(const Guid& category, DWORD value) override {
    return Tell(SetCategoryValueRequest, kWhileIdle,
                {{key::Category, category}, {key::Number, value}});
  }

  HRESULT GetCategoryValue(const Guid& category, DWORD& value) override {
    PropertyBag reply;
    const HRESULT called =
        Call(GetCategoryValueRequest, kWhileIdle, {{key::Category, category}}, reply);
    if (Failed(called)) return called;
    const auto answered = reply.GetDword(key::Number);
    if (!answered) return Report(E_FAIL);
    value = *answered;
    return S_OK;
  }

  HRESULT SetCategoryValues(const Guid& category, DWORD first, DWORD second) override {
    return Tell(SetCategoryValuesRequest, {},
                {{key::Category, category}, {key::Number, first}, {key::SecondNumber, second}});
  }

  HRESULT SetEnabled(bool enabled) override {
    if (!channel_.Load()) return Report(E_FAIL);
    PropertyBag reply;
    return Call(SetEnabledRequest, {}, {{key::Enabled, enabled ? 1u : 0u}}, reply);
  }

 private:
  using Entries = std::initializer_list<PropertyBag::Entry>;

  HRESULT OpenChannel() {
    Ref<IIpc> ipc;
    const Result created = CreateIpcObject(ipc);
    if (Failed(created)) return ResultToHResultNoTrace(created);
    Ref<IClientChannel> channel;
    const HRESULT opened = ipc ? ipc->OpenChannel(kChannel, channel) : E_POINTER;
    if (Failed(opened)) return opened;
    channel_.Store(channel);
    return channel ? opened : E_POINTER;
  }

  // No reply is an empty one.
  HRESULT Call(const Guid& message, Expected expected, Entries request, PropertyBag& reply) {
    const auto channel = channel_.Load();
    if (!channel) {
      Report(E_POINTER);
      return E_FAIL;
    }
    return Guarded(E_OUTOFMEMORY, [&] {
      OptionalBag answer;
      const HRESULT called = channel->Call(message, PropertyBag(request), answer);
      if (answer) reply = std::move(*answer);
      if (Succeeded(called)) return called;
      trace::Error("statistics request {} failed: {}", message, trace::Code{called});
      return std::ranges::find(expected, called) == expected.end() ? Report(called) : called;
    });
  }

  HRESULT Tell(const Guid& message, Expected expected, Entries request) {
    PropertyBag reply;
    const HRESULT called = Call(message, expected, request, reply);
    return Failed(called) ? called : S_OK;
  }

  RankedMutex<LockRank::kStatisticsConnect> connect_mutex_{"a statistics client's channel"};
  SharedRef<IClientChannel> channel_;
};

}  // namespace
}  // namespace statistics

Ref<IStatServiceClient> CreateStatServiceClient(IHost* host) {
  const auto client = MakeRef<statistics::StatServiceClient>();
  client->AttachHost(host);
  return client;
}

}  // namespace zv
