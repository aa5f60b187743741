#include "apps/zvctl/service_watch.h"

#include <cstdio>
#include <thread>

#include "apps/common/modules.h"
#include "platform/os/console.h"
#include "sdk/suite/message_handler.h"
#include "sdk/zvDataPr/channel.h"

namespace zv::apps {
namespace {

// Nobody publishes to it: the connection only hears that the service is gone.
constexpr Guid kNoPushes = "{6F0D9B52-3C7A-4E18-A2D5-9B41E07C3F86}"_guid;

}  // namespace

ServiceWatch::ServiceWatch() : ipc_(CreateObject<IIpc>(kIpcModule, kIpcClass)) {
  // The signals were held back before any thread started; this one waits for them.
  std::thread([stopped = stopped_] {
    os::WaitForStopSignal();
    stopped->Set();
  }).detach();
  if (!Open()) lost_->Set();
}

ServiceWatch::~ServiceWatch() {
  if (channel_) channel_->Close();
}

bool ServiceWatch::AwaitLoss() { return os::WaitAny({stopped_.get(), lost_.get()}) == 1; }

bool ServiceWatch::AwaitReturn() {
  if (channel_) std::exchange(channel_, nullptr)->Close();
  for (bool said = false; !Open(); said = true) {
    if (!said) std::fputs("zvctl: the service is not running; waiting for it\n", stderr);
    if (os::WaitAny({stopped_.get()}, kLookAgain)) return false;
  }
  return !stopped_->IsSet();
}

bool ServiceWatch::Open() {
  lost_->Reset();
  Ref<IClientChannel> channel;
  const auto lost = [lost = lost_](const Peer&, const PropertyBag&, OptionalBag&) {
    lost->Set();
    return S_OK;
  };
  const bool opened = Succeeded(ipc_->OpenChannel(channel::kName, channel)) &&
                      Succeeded(channel->ChooseTopic(kNoPushes)) &&
                      Succeeded(channel->RegisterHandler(kChannelLost, MakeHandler(lost)));
  if (opened) {
    channel_ = std::move(channel);
  } else if (channel) {
    channel->Close();
  }
  return opened;
}

}  // namespace zv::apps
