// Tells zvctl when the service that it talks to goes, and when one is there again, so that a
// command that follows elements can follow them across a restart. Its own connection to the
// service takes no pushes, so it costs nothing while all is well: it wakes only for a loss, and
// looks for the service a few times a second only while there is none. Called from one thread,
// but for LoseTrack.
#pragma once

#include <memory>

#include "platform/os/clock.h"
#include "sdk/suite/ipc.h"

namespace zv::apps {

class ServiceWatch {
 public:
  // How often it looks for a service that is not there, or reads again what could not be read.
  static constexpr Duration kLookAgain = 200ms;

  // Takes SIGINT and SIGTERM from then on.
  ServiceWatch();
  ~ServiceWatch();

  // From any thread: what is followed follows the service no more, although this watch's own
  // connection may hold, since the service has let go of the other one.
  void LoseTrack();

  // False once a stop signal came first. A lost track that the service outlives is said once.
  bool AwaitLoss();

  // With nothing followed. Returns at once while the service is there; says once that it is not,
  // and waits for it. True when it has come back after being away. Nothing once a stop signal came.
  std::optional<bool> AwaitReturn();

  // One pause of kLookAgain; false once a stop signal came.
  bool Pause();

 private:
  HRESULT Open();

  const std::shared_ptr<os::Event> stopped_ = std::make_shared<os::Event>();
  const std::shared_ptr<os::Event> lost_ = std::make_shared<os::Event>();
  os::Event track_lost_;
  Ref<IIpc> ipc_;
  Ref<IClientChannel> channel_;
};

}  // namespace zv::apps
