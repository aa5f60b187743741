#include "apps/zvctl/service_watch.h"

#include <cstdio>
#include <string>
#include <thread>

#include "apps/common/modules.h"
#include "platform/os/console.h"
#include "sdk/suite/message_handler.h"
#include "sdk/zvDataPr/channel.h"

namespace zv::apps {
namespace {

// Nobody publishes to it: the connection only hears that the service is gone.
constexpr Guid kNoPushes = "{6F0D9B52-3C7A-4E18-A2D5-9B41E07C3F86}"_guid;

void Say(const std::string& line) { std::fprintf(stderr, "zvctl: %s\n", line.c_str()); }

}  // namespace

ServiceWatch::ServiceWatch() : ipc_(CreateObject<IIpc>(kIpcModule, kIpcClass)) {
  // The signals were held back before any thread started; this one waits for them.
  std::thread([stopped = stopped_] {
    os::WaitForStopSignal();
    stopped->Set();
  }).detach();
  if (Failed(Open())) lost_->Set();
}

ServiceWatch::~ServiceWatch() {
  if (channel_) channel_->Close();
}

void ServiceWatch::LoseTrack() { track_lost_.Set(); }

bool ServiceWatch::AwaitLoss() {
  const auto woken = os::WaitAny({stopped_.get(), lost_.get(), &track_lost_});
  if (woken == 0) return false;
  if (woken == 2) {
    track_lost_.Reset();
    // The service may be going, and then its absence is what is said. A connection of its own
    // that it lets go of takes no pushes, so a fresh one answers only while it serves.
    if (channel_) std::exchange(channel_, nullptr)->Close();
    if (Succeeded(Open())) Say("lost track of the changes; reading afresh");
  }
  return true;
}

std::optional<bool> ServiceWatch::AwaitReturn() {
  track_lost_.Reset();  // Of what was followed before.
  if (!lost_->IsSet()) return stopped_->IsSet() ? std::nullopt : std::optional(false);
  if (channel_) std::exchange(channel_, nullptr)->Close();
  for (std::string said;;) {
    const HRESULT opened = Open();
    if (Succeeded(opened)) break;
    // A service that is going may take a connection and lose it before it refuses them.
    const bool gone = opened == kNoSuchChannel || opened == E_BROKEN_PIPE;
    std::string line = gone ? "the service is not running; waiting for it"
                            : "cannot follow the service: " + Describe(opened) + "; trying again";
    if (line != said) {
      Say(line);
      said = std::move(line);
    }
    if (!Pause()) return std::nullopt;
  }
  return stopped_->IsSet() ? std::nullopt : std::optional(true);
}

bool ServiceWatch::Pause() { return !os::WaitAny({stopped_.get()}, kLookAgain); }

HRESULT ServiceWatch::Open() {
  lost_->Reset();
  Ref<IClientChannel> channel;
  const auto lost = [lost = lost_](const Peer&, const PropertyBag&, OptionalBag&) {
    lost->Set();
    return S_OK;
  };
  HRESULT opened = ipc_->OpenChannel(channel::kName, channel);
  if (Succeeded(opened)) opened = channel->ChooseTopic(kNoPushes);
  if (Succeeded(opened)) opened = channel->RegisterHandler(kChannelLost, MakeHandler(lost));
  if (Succeeded(opened)) {
    channel_ = std::move(channel);
  } else {
    if (channel) channel->Close();
    lost_->Set();
  }
  return opened;
}

}  // namespace zv::apps
