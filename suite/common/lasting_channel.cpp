#include "suite/common/lasting_channel.h"

#include "platform/kq/error_report.h"
#include "platform/os/trace.h"
#include "suite/common/siblings.h"

namespace zv::suite {

HRESULT LastingChannel::Open(TextView name, std::optional<Guid> topic, OnBack on_back,
                             std::shared_ptr<LastingChannel>& out) {
  return Guarded(E_OUTOFMEMORY, [&] {
    std::shared_ptr<LastingChannel> channel(new LastingChannel(name, topic, std::move(on_back)));
    auto line = std::make_shared<Line>();
    Ref<IClientChannel> first;
    std::size_t registered = 0;
    ZV_RETURN_IF_FAILED(channel->OpenOne(line, first, registered));
    channel->channel_ = std::move(first);
    channel->line_ = std::move(line);
    out = std::move(channel);
    return S_OK;
  });
}

LastingChannel::LastingChannel(TextView name, std::optional<Guid> topic, OnBack on_back)
    : name_(name), topic_(topic), on_back_(std::move(on_back)) {}

// The searching thread holds this object only while it looks, so it is waiting, or is the caller,
// when search_ ends with it.
LastingChannel::~LastingChannel() { Close(); }

HRESULT LastingChannel::RegisterHandler(const Guid& message, MessageHandler::Function handler) {
  return Guarded(E_OUTOFMEMORY, [&] {
    const Ref<IMessageHandler> registered = MakeHandler(std::move(handler));
    Ref<IClientChannel> channel;
    std::shared_ptr<Line> line;
    bool first = false;
    bool search = false;
    {
      const std::lock_guard lock(mutex_);
      first = handlers_.empty();
      handlers_.emplace_back(message, registered);
      channel = channel_;
      line = line_;
      // A call has found the server lost while nobody listened: now somebody does.
      search = !channel && !searching_ && !closed_.IsSet();
      searching_ = searching_ || search;
    }
    if (search) StartSearch();
    if (!channel) return S_OK;  // The channel that is found registers it.
    HRESULT result = first ? WatchLoss(*channel, line) : S_OK;
    if (Succeeded(result)) result = channel->RegisterHandler(message, registered);
    if (result != E_BROKEN_PIPE) return result;
    Lost(line);
    return S_OK;
  });
}

HRESULT LastingChannel::Call(const Guid& message, const OptionalBag& request, OptionalBag& reply) {
  Ref<IClientChannel> channel;
  std::shared_ptr<Line> line;
  ZV_RETURN_IF_FAILED(Current(channel, line));
  const HRESULT called = channel->Call(message, request, reply);
  // A server that does not answer is given up as one that has gone is.
  if (called == E_BROKEN_PIPE || called == kNoAnswer) Lost(line);
  return called;
}

void LastingChannel::Close() {
  closed_.Set();
  search_.RequestExit();
  Ref<IClientChannel> channel;
  std::vector<Ref<IClientChannel>> dropped;
  {
    const std::lock_guard lock(mutex_);
    std::swap(channel, channel_);
    std::swap(dropped, dropped_);
    line_ = nullptr;
  }
  if (channel) channel->Close();
}

HRESULT LastingChannel::OpenOne(const std::shared_ptr<Line>& line, Ref<IClientChannel>& out,
                                std::size_t& registered) {
  Handlers handlers;
  {
    const std::lock_guard lock(mutex_);
    handlers = handlers_;
  }
  Ref<IClientChannel> channel;
  HRESULT result = OpenChannel(name_, channel);
  if (Succeeded(result) && topic_) result = channel->ChooseTopic(*topic_);
  if (Succeeded(result) && !handlers.empty()) result = WatchLoss(*channel, line);
  for (const auto& [message, handler] : handlers) {
    if (Succeeded(result)) result = channel->RegisterHandler(message, handler);
  }
  if (Failed(result)) {
    if (channel) channel->Close();
    return result;
  }
  out = std::move(channel);
  registered = handlers.size();
  return S_OK;
}

// Only a channel that takes pushes hears that its server is lost, so this comes before the first.
HRESULT LastingChannel::WatchLoss(IClientChannel& channel, const std::shared_ptr<Line>& line) {
  const auto lost = [weak = weak_from_this(), line](const Peer&, const PropertyBag&, OptionalBag&) {
    if (const auto self = weak.lock()) self->Lost(line);
    return S_OK;
  };
  return channel.RegisterHandler(kChannelLost, MakeHandler(lost));
}

HRESULT LastingChannel::Current(Ref<IClientChannel>& out, std::shared_ptr<Line>& line) {
  {
    const std::lock_guard lock(mutex_);
    if (closed_.IsSet()) return E_BROKEN_PIPE;
    if (channel_) {
      out = channel_;
      line = line_;
      return S_OK;
    }
    if (!handlers_.empty()) return E_BROKEN_PIPE;  // The searching thread has it.
  }
  auto fresh_line = std::make_shared<Line>();
  Ref<IClientChannel> fresh;
  std::size_t registered = 0;
  ZV_RETURN_IF_FAILED(OpenOne(fresh_line, fresh, registered));
  {
    const std::lock_guard lock(mutex_);
    if (handlers_.empty() && TakePlace(fresh, fresh_line)) fresh = nullptr;
    out = channel_;
    line = line_;
  }
  if (fresh) fresh->Close();  // Another call was quicker, or a handler came, which needs a search.
  return out ? S_OK : E_BROKEN_PIPE;
}

void LastingChannel::Lost(const std::shared_ptr<Line>& line) {
  Ref<IClientChannel> lost;
  bool search = false;
  {
    const std::lock_guard lock(mutex_);
    line->lost = true;
    if (line != line_) return;  // Not in its place yet, or no longer.
    line_ = nullptr;
    lost = std::exchange(channel_, nullptr);
    if (!handlers_.empty()) {
      // Its delivery thread may be where the loss was heard, so the searching thread ends it.
      dropped_.push_back(std::exchange(lost, nullptr));
      search = !searching_ && !closed_.IsSet();
      searching_ = searching_ || search;
    }
  }
  trace::Warning("the server of {} is lost", name_);
  if (search) StartSearch();
}

bool LastingChannel::TakePlace(const Ref<IClientChannel>& channel,
                               const std::shared_ptr<Line>& line) {
  if (closed_.IsSet() || line->lost || channel_) return false;
  channel_ = channel;
  line_ = line;
  return true;
}

void LastingChannel::StartSearch() {
  const auto search = [weak = weak_from_this()](const os::Event& stop) {
    for (Duration pause = kFirstPause;;) {
      Step step = Step::kDone;
      if (const auto self = weak.lock()) step = self->SearchOnce();
      if (step == Step::kDone) return;
      if (step == Step::kAgain) {
        pause = kFirstPause;
        continue;
      }
      if (stop.Wait(pause)) return;
      pause = std::min(2 * pause, kLastPause);
    }
  };
  trace::Warning("looking for the server of {}", name_);
  constexpr std::string_view kThreadName = "kqIPC_Search";
  if (search_.Start(kThreadName, search)) return;
  // The last search is past its end, but its thread still runs.
  if (!search_.IsCurrent()) search_.Stop();
  if (search_.Start(kThreadName, search)) return;
  trace::Error("cannot look for the server of {}", name_);
  const std::lock_guard lock(mutex_);
  searching_ = false;
}

LastingChannel::Step LastingChannel::SearchOnce() {
  std::vector<Ref<IClientChannel>> dropped;
  {
    const std::lock_guard lock(mutex_);
    std::swap(dropped, dropped_);
  }
  dropped.clear();  // Waits for their delivery threads, which may be telling of the loss.
  if (closed_.IsSet()) return Step::kDone;

  const auto line = std::make_shared<Line>();
  Ref<IClientChannel> fresh;
  std::size_t registered = 0;
  if (Failed(OpenOne(line, fresh, registered))) return Step::kPause;
  Handlers later;  // Registered while the channel was being opened.
  bool placed = false;
  {
    const std::lock_guard lock(mutex_);
    placed = TakePlace(fresh, line);
    if (placed) later.assign(handlers_.begin() + std::ptrdiff_t(registered), handlers_.end());
  }
  if (!placed) {
    fresh->Close();  // Closed meanwhile, or lost already.
    return closed_.IsSet() ? Step::kDone : Step::kPause;
  }
  for (const auto& [message, handler] : later) {
    if (Failed(fresh->RegisterHandler(message, handler))) break;  // Lost again: its watch says so.
  }
  trace::Warning("the server of {} is back", name_);
  if (on_back_) Guarded([&] { on_back_(); });
  // The search ends with no channel left to let go of, so that nobody who starts the next one
  // waits for this thread to do that.
  for (;;) {
    dropped.clear();
    const std::lock_guard lock(mutex_);
    if (!dropped_.empty()) {
      std::swap(dropped, dropped_);
      continue;
    }
    if (line_ != line && !closed_.IsSet()) return Step::kAgain;  // Lost while the sinks heard.
    searching_ = false;
    return Step::kDone;
  }
}

}  // namespace zv::suite
