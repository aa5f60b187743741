#include "apps/zvctl/service_watch.h"

#include <cstdio>
#include <thread>

#include "apps/common/host_lock.h"
#include "apps/common/modules.h"
#include "platform/os/console.h"
#include "sdk/suite/message_handler.h"
#include "sdk/zvDataPr/channel.h"

namespace zv::apps {
namespace {

// Nobody publishes to it: the connection only hears that the service is gone.
constexpr Guid kNoPushes = "{6F0D9B52-3C7A-4E18-A2D5-9B41E07C3F86}"_guid;

// A service that is going may take a connection and lose it before it refuses them, as one that
// runs on and lets go of his connections at once does; so that is said only after as many looks.
constexpr int kLooksBeforeRefused = 5;

void Say(const std::string& line) { std::fprintf(stderr, "zvctl: %s\n", line.c_str()); }

// Of a service that runs.
std::string Reason(HRESULT refused) {
  const auto why = [refused](const char* text) { return text + (" (" + Hex(refused) + ")"); };
  if (refused == kOverBudget) return why("this user holds all that his budget allows");
  if (refused == E_BROKEN_PIPE) return why("the service lets go of this user's connections");
  return Describe(refused);
}

}  // namespace

ServiceWatch::ServiceWatch() : ipc_(CreateObject<IIpc>(kIpcModule, kIpcClass)) {
  // The signals were held back before any thread started; this one waits for them.
  std::thread([stopped = stopped_] {
    os::WaitForStopSignal();
    stopped->Set();
  }).detach();
  Reopen();
}

ServiceWatch::~ServiceWatch() {
  if (channel_) channel_->Close();
}

void ServiceWatch::LoseTrack() { track_lost_.Set(); }

bool ServiceWatch::AwaitLoss() {
  if (channel_ && os::WaitAny({stopped_.get(), gone_.get(), &track_lost_}) == 0) return false;
  return !stopped_->IsSet();
}

std::optional<bool> ServiceWatch::AwaitReturn() {
  // The service may be going, and then its absence is what is said. A connection of its own that
  // it lets go of takes no pushes, so a fresh one answers only while it serves.
  if (channel_ && (track_lost_.IsSet() || gone_->IsSet()))
    std::exchange(channel_, nullptr)->Close();
  track_lost_.Reset();  // Of what was followed before.
  std::string said;
  for (int broken = 0;;) {
    const HRESULT opened = channel_ ? S_OK : Reopen();
    if (Succeeded(opened)) break;
    std::string line;
    if (opened == kNoSuchChannel || !HostIsRunning()) {
      away_ = true;
      line = "the service is not running; waiting for it";
    } else if (opened != E_BROKEN_PIPE || ++broken >= kLooksBeforeRefused) {
      line = "cannot follow the service: " + Reason(opened) + "; trying again";
    }
    if (!line.empty() && line != said) {
      Say(line);
      said = std::move(line);
    }
    if (!Pause()) return std::nullopt;
  }
  return stopped_->IsSet() ? std::nullopt : std::optional(std::exchange(away_, false));
}

std::optional<std::string> ServiceWatch::WhyRefused() {
  Ref<IClientChannel> probe;
  const HRESULT opened = Open(std::make_shared<os::Event>(), probe);
  if (probe) probe->Close();
  return Succeeded(opened) ? std::nullopt : std::optional(Reason(opened));
}

bool ServiceWatch::Pause() { return !os::WaitAny({stopped_.get()}, kLookAgain); }

HRESULT ServiceWatch::Reopen() {
  if (channel_) std::exchange(channel_, nullptr)->Close();
  gone_->Reset();
  return Open(gone_, channel_);
}

HRESULT ServiceWatch::Open(const std::shared_ptr<os::Event>& gone, Ref<IClientChannel>& out) {
  Ref<IClientChannel> channel;
  const auto lost = [gone](const Peer&, const PropertyBag&, OptionalBag&) {
    gone->Set();
    return S_OK;
  };
  HRESULT opened = ipc_->OpenChannel(channel::kName, channel);
  if (Succeeded(opened)) opened = channel->ChooseTopic(kNoPushes);
  if (Succeeded(opened)) opened = channel->RegisterHandler(kChannelLost, MakeHandler(lost));
  if (Succeeded(opened)) {
    out = std::move(channel);
  } else if (channel) {
    channel->Close();
  }
  return opened;
}

}  // namespace zv::apps
