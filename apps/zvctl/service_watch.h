// Tells zvctl when the service that it talks to goes, and when one is there again, so that a
// command that follows elements can follow them across a restart. Its own connection to the
// service takes no pushes, so it costs nothing while all is well: it wakes only for a loss, and
// looks for the service a few times a second only while there is none. Called from one thread.
#pragma once

#include <memory>

#include "platform/os/clock.h"
#include "sdk/suite/ipc.h"

namespace zv::apps {

class ServiceWatch {
 public:
  // How often it looks for a service that is not there.
  static constexpr Duration kLookAgain = 200ms;

  // Takes SIGINT and SIGTERM from then on.
  ServiceWatch();
  ~ServiceWatch();

  // False once a stop signal came first.
  bool AwaitLoss();
  bool AwaitReturn();

 private:
  bool Open();

  const std::shared_ptr<os::Event> stopped_ = std::make_shared<os::Event>();
  const std::shared_ptr<os::Event> lost_ = std::make_shared<os::Event>();
  Ref<IIpc> ipc_;
  Ref<IClientChannel> channel_;
};

}  // namespace zv::apps
