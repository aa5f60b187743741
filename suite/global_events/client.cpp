// The client of the hub, in every process of the suite. A subscriber that loses the hub finds it
// again, for as long as it lives, and tells its sinks that they may have missed events.
#include "platform/kq/class_factory.h"
#include "platform/kq/listener_list.h"
#include "platform/kq/lock_order.h"
#include "platform/os/user.h"
#include "suite/common/lasting_channel.h"
#include "suite/common/siblings.h"
#include "suite/global_events/events.h"

namespace zv::suite {
namespace {

class Sender final : public Object<IGlobalEventSender> {
 public:
  explicit Sender(std::shared_ptr<LastingChannel> hub) : hub_(std::move(hub)) {}

  HRESULT Send(GlobalEvent& event) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      Ref<IClientChannel> answerer;
      OptionalBag answer;
      HRESULT result = OpenChannel(AnswerChannel(event.id), answerer);
      if (Succeeded(result)) result = answerer->Call(kEventMessage, ToBag(event), answer);
      if (answer) {
        event.reply = answer->Get<PropertyBag>(kReplyField);
        event.result = answer->Get<std::int32_t>(kResultField).value_or(0);
      }
      return result;
    });
  }

  HRESULT Post(const GlobalEvent& event) override {
    OptionalBag unused;
    return Guarded(E_OUTOFMEMORY, [&] { return hub_->Call(kEventMessage, ToBag(event), unused); });
  }

 private:
  const std::shared_ptr<LastingChannel> hub_;
};

HRESULT ServeAnswers(const Guid& id, const Ref<IGlobalEventSink>& sink, Ref<IServerChannel>& out) {
  const auto answer = [sink](const Peer& peer, const PropertyBag& request, OptionalBag& reply) {
    if (peer.user != os::CurrentUser()) return E_ACCESSDENIED;
    GlobalEvent event = FromBag(request);
    sink->OnEvent(event);
    reply = PropertyBag{{kResultField, event.result}};
    if (event.reply) reply->Set(kReplyField, *event.reply);
    return S_OK;
  };
  return Serve(AnswerChannel(id), {{kEventMessage, answer}}, out);
}

// The sinks of one event, and the hub's channel that brings it.
class Topic : public std::enable_shared_from_this<Topic> {
 public:
  // Nothing for a sink means that events were missed.
  using Sinks = CallbackList<std::optional<GlobalEvent>>;

  explicit Topic(const Guid& id) : id_(id) {}

  HRESULT Connect() {
    const std::weak_ptr<Topic> weak = weak_from_this();
    const auto missed = [weak] {
      if (const auto topic = weak.lock()) topic->sinks_.Deliver(std::nullopt);
    };
    const auto deliver = [weak](const Peer&, const PropertyBag& event, OptionalBag&) {
      if (const auto topic = weak.lock()) topic->sinks_.Deliver(FromBag(event));
      return S_OK;
    };
    ZV_RETURN_IF_FAILED(LastingChannel::Open(kHubChannel, id_, missed, hub_));
    return hub_->RegisterHandler(kEventMessage, deliver);
  }

  Sinks& sinks() { return sinks_; }

  void Close() {
    if (hub_) hub_->Close();
  }

 private:
  const Guid id_;
  Sinks sinks_;
  std::shared_ptr<LastingChannel> hub_;
};

class Subscriber final : public Object<IGlobalEventSubscriber> {
 public:
  ~Subscriber() override {
    for (const auto& [id, topic] : topics_) topic.topic->Close();
  }

  HRESULT Subscribe(const Guid& id, Ref<IGlobalEventSink> sink, Role role, DWORD& cookie) override {
    if (!sink) return E_POINTER;
    return Guarded(E_OUTOFMEMORY, [&] {
      Ref<IServerChannel> answers;  // The callback owns it, so it closes with the subscription.
      const HRESULT serving = role == Role::kAnswerer ? ServeAnswers(id, sink, answers) : S_OK;
      if (Failed(serving)) return serving;
      const std::lock_guard lock(mutex_);
      auto found = topics_.find(id);
      if (found == topics_.end()) {
        const auto topic = std::make_shared<Topic>(id);
        if (const HRESULT connected = topic->Connect(); Failed(connected)) return connected;
        found = topics_.emplace(id, Subscribed{topic}).first;
      }
      const DWORD inner = found->second.topic->sinks().Add(
          [sink, answers](const std::optional<GlobalEvent>& event) {
            if (!event) return sink->OnEventsMissed();
            GlobalEvent copy = *event;
            sink->OnEvent(copy);
          });
      ++found->second.sinks;
      cookie = ++last_cookie_;
      cookies_.emplace(cookie, std::pair(id, inner));
      return S_OK;
    });
  }

  HRESULT Unsubscribe(DWORD cookie) override {
    std::shared_ptr<Topic> topic;
    DWORD inner = 0;
    bool last = false;
    {
      const std::lock_guard lock(mutex_);
      const auto found = cookies_.find(cookie);
      if (found == cookies_.end()) return E_NOT_FOUND;
      const auto subscribed = topics_.find(found->second.first);
      topic = subscribed->second.topic;
      inner = found->second.second;
      cookies_.erase(found);
      last = --subscribed->second.sinks == 0;
      if (last) topics_.erase(subscribed);
    }
    topic->sinks().Remove(inner);
    if (last) topic->Close();
    return S_OK;
  }

 private:
  struct Subscribed {
    std::shared_ptr<Topic> topic;
    std::size_t sinks = 0;
  };

  RankedMutex<LockRank::kGlobalEventTopics> mutex_{"a global-event client's topics"};
  std::map<Guid, Subscribed> topics_;
  std::map<DWORD, std::pair<Guid, DWORD>> cookies_;
  DWORD last_cookie_ = 0;
};

class GlobalEvents final : public Object<IGlobalEvents> {
 public:
  GlobalEvents() : opened_(LastingChannel::Open(kHubChannel, std::nullopt, nullptr, hub_)) {}

  bool IsReady() override { return Succeeded(opened_); }

  HRESULT GetSender(Ref<IGlobalEventSender>& out) override {
    if (!IsReady()) return opened_;
    return Guarded([&] { out = MakeRef<Sender>(hub_); }) ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT GetSubscriber(Ref<IGlobalEventSubscriber>& out) override {
    if (!IsReady()) return opened_;
    return Guarded([&] { out = MakeRef<Subscriber>(); }) ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::shared_ptr<LastingChannel> hub_;
  const HRESULT opened_;
};

}  // namespace

Ref<IClassFactory> MakeClientFactory() { return MakeFactory<GlobalEvents>(); }

}  // namespace zv::suite
