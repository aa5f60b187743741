// Tells zvctl when the service that it talks to goes, and when one is there again, so that a
// command that follows elements can follow them across a restart. Its own connection to the
// service takes no pushes, so it costs nothing while all is well: it wakes only for a loss, and
// looks for the service a few times a second only while there is none. Called from one thread,
// but for LoseTrack.
#pragma once

#include <memory>
#include <string>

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

  // With nothing followed. Returns at once while the service is there; says once each reason for
  // which it cannot be followed, and waits until it can. True when it has come back after being
  // away, never of a service that ran on. Nothing once a stop signal came.
  std::optional<bool> AwaitReturn();

  // Why the service, which runs, takes no connection of this user, as a fresh one finds; nothing
  // when it takes one.
  std::optional<std::string> WhyRefused();

  // One pause of kLookAgain; false once a stop signal came.
  bool Pause();

 private:
  HRESULT Open(const std::shared_ptr<os::Event>& gone, Ref<IClientChannel>& out);
  HRESULT Reopen();

  const std::shared_ptr<os::Event> stopped_ = std::make_shared<os::Event>();
  const std::shared_ptr<os::Event> gone_ = std::make_shared<os::Event>();
  os::Event track_lost_;
  Ref<IIpc> ipc_;
  Ref<IClientChannel> channel_;
  bool away_ = false;  // Seen away since the last return.
};

}  // namespace zv::apps
