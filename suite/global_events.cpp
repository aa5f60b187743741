// kqGEvt.dll. A posted event goes to the hub, which pushes it to those who subscribed to it, and
// a standard user's only to his own. A sent event goes straight to a channel that its answerer
// serves, so the sender learns at once when that is missing or dies.
#include "sdk/suite/global_events.h"

#include "platform/kq/bag_codec.h"
#include "platform/kq/class_factory.h"
#include "platform/kq/listener_list.h"
#include "platform/os/clock.h"
#include "platform/os/trace.h"
#include "sdk/suite/message_handler.h"
#include "sdk/suite/service.h"
#include "suite/common/siblings.h"

namespace zv::suite {
namespace {

constexpr TextView kHubChannel = u"kqGEvt";
constexpr Guid kEventMessage = "{5F2B8C71-0A4D-4E93-9B16-7D3C5A8E20F4}"_guid;

enum Field : DWORD { kId, kFlags, kData, kReply, kResult };

// A subscriber that the hub lost tries again this often, until it is closed.
constexpr int kReconnectTries = 5;
constexpr Duration kReconnectPause = 1s;

Text AnswerChannel(const Guid& event) {
  return Concat(kHubChannel, u"_", os::CurrentUser(), u"_", GuidToString(event));
}

PropertyBag ToBag(const GlobalEvent& event) {
  return {{kId, event.id}, {kFlags, event.flags}, {kData, event.data}};
}

GlobalEvent FromBag(const PropertyBag& bag) {
  return {bag.Get<Guid>(kId).value_or(kNullGuid), bag.GetDword(kFlags).value_or(0),
          bag.Get<PropertyBag>(kData).value_or(PropertyBag())};
}

class Hub final : public Object<IService> {
 public:
  HRESULT Start() override {
    return Guarded(E_OUTOFMEMORY, [&] {
      const auto relay = [this](const Peer& peer, const PropertyBag& event, OptionalBag&) {
        Bytes encoded;
        EncodeBag(event, encoded);
        const auto id = event.Get<Guid>(kId);
        if (!id || encoded.size() > kMaxPostSize) return E_INVALIDARG;
        Audience audience{.topic = *id};
        if (!peer.full_rights) audience.user = peer.user;
        return channel_->Publish(kEventMessage, audience, {}, event);
      };
      return Serve(kHubChannel, {{kEventMessage, relay}}, channel_);
    });
  }

  void Stop() override {
    if (channel_) channel_->Close();
  }

 private:
  Ref<IServerChannel> channel_;
};

class Sender final : public Object<IGlobalEventSender> {
 public:
  explicit Sender(Ref<IClientChannel> hub) : hub_(std::move(hub)) {}

  HRESULT Send(GlobalEvent& event) override {
    return Guarded(E_OUTOFMEMORY, [&] {
      Ref<IClientChannel> answerer;
      OptionalBag answer;
      HRESULT result = OpenChannel(AnswerChannel(event.id), answerer);
      if (Succeeded(result)) result = answerer->Call(kEventMessage, ToBag(event), answer);
      if (answer) {
        event.reply = answer->Get<PropertyBag>(kReply);
        event.result = answer->Get<std::int32_t>(kResult).value_or(0);
      }
      return result;
    });
  }

  HRESULT Post(const GlobalEvent& event) override {
    OptionalBag unused;
    return Guarded(E_OUTOFMEMORY, [&] { return hub_->Call(kEventMessage, ToBag(event), unused); });
  }

 private:
  const Ref<IClientChannel> hub_;
};

HRESULT ServeAnswers(const Guid& id, const Ref<IGlobalEventSink>& sink, Ref<IServerChannel>& out) {
  const auto answer = [sink](const Peer& peer, const PropertyBag& request, OptionalBag& reply) {
    if (peer.user != os::CurrentUser()) return E_ACCESSDENIED;
    GlobalEvent event = FromBag(request);
    sink->OnEvent(event);
    reply = PropertyBag{{kResult, event.result}};
    if (event.reply) reply->Set(kReply, *event.reply);
    return S_OK;
  };
  return Serve(AnswerChannel(id), {{kEventMessage, answer}}, out);
}

// The sinks of one event, and the hub's channel that brings it. When the hub loses the channel, it
// opens another and tells the sinks that they may have missed something.
class Topic : public std::enable_shared_from_this<Topic> {
 public:
  // Nothing for a sink means that events were missed.
  using Sinks = CallbackList<std::optional<GlobalEvent>>;

  explicit Topic(const Guid& id) : id_(id) {}

  HRESULT Connect() {
    Ref<IClientChannel> hub;
    const HRESULT opened = Open(hub);
    if (Succeeded(opened)) hub_ = std::move(hub);
    return opened;
  }

  Sinks& sinks() { return sinks_; }

  void Close() {
    closed_.Set();
    Ref<IClientChannel> hub;
    {
      const std::lock_guard lock(mutex_);
      std::swap(hub, hub_);
    }
    if (hub) hub->Close();
  }

 private:
  HRESULT Open(Ref<IClientChannel>& out) {
    const std::weak_ptr<Topic> weak = weak_from_this();
    const auto deliver = [weak](const Peer&, const PropertyBag& event, OptionalBag&) {
      if (const auto topic = weak.lock()) topic->sinks_.Deliver(FromBag(event));
      return S_OK;
    };
    const auto lost = [weak](const Peer&, const PropertyBag&, OptionalBag&) {
      if (const auto topic = weak.lock()) topic->Reconnect();
      return S_OK;
    };
    HRESULT result = OpenChannel(kHubChannel, out);
    if (Succeeded(result)) result = out->ChooseTopic(id_);
    if (Succeeded(result)) result = out->RegisterHandler(kChannelLost, MakeHandler(lost));
    if (Succeeded(result)) result = out->RegisterHandler(kEventMessage, MakeHandler(deliver));
    if (Failed(result) && out) out->Close();
    return result;
  }

  // On the lost channel's delivery thread, which the new channel's pushes wait for.
  void Reconnect() {
    for (int attempt = 0; attempt < kReconnectTries && !closed_.IsSet(); ++attempt) {
      Ref<IClientChannel> hub;
      if (Succeeded(Open(hub))) {
        {
          const std::lock_guard lock(mutex_);
          if (!closed_.IsSet()) std::swap(hub_, hub);
        }
        if (hub) hub->Close();  // The old channel, or the new one when this topic has closed.
        trace::Warning("the hub lost a subscriber of {}, which is back", GuidToString(id_));
        sinks_.Deliver(std::nullopt);
        return;
      }
      closed_.Wait(kReconnectPause);
    }
    trace::Error("a subscriber of {} has lost the hub", GuidToString(id_));
  }

  const Guid id_;
  Sinks sinks_;
  os::Event closed_;
  std::mutex mutex_;
  Ref<IClientChannel> hub_;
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

  std::mutex mutex_;
  std::map<Guid, Subscribed> topics_;
  std::map<DWORD, std::pair<Guid, DWORD>> cookies_;
  DWORD last_cookie_ = 0;
};

class GlobalEvents final : public Object<IGlobalEvents> {
 public:
  GlobalEvents() : opened_(OpenChannel(kHubChannel, hub_)) {}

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
  Ref<IClientChannel> hub_;
  const HRESULT opened_;
};

constexpr ClassEntry kClasses[] = {
    {kGlobalEventsClass, MakeFactory<GlobalEvents>},
    {kGlobalEventHubClass, MakeFactory<Hub>},
};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
