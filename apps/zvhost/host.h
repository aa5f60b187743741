// The stand-in for the suite's service host. It belongs to one thread; what fails throws Failure.
#pragma once

#include <vector>

#include "platform/os/named_object.h"
#include "platform/os/registry.h"
#include "sdk/suite/service.h"
#include "sdk/zvDataPr/service_plugin.h"

namespace zv::apps {

class Host {
 public:
  enum class Mode { kFull, kLight };

  ~Host() { Stop(); }

  // Takes the root for itself, sets it up, and starts the services that the plug-in stands on.
  void StartSuite();

  // In full mode it starts the scheduler too, whose jobs are clients of the plug-in.
  void StartPlugin(Mode mode);
  void StartScheduler();

  // Stops all of it, last first.
  void Stop();

 private:
  void Run(Ref<IService> service, const std::string& name);

  os::NamedObject root_lock_;
  bool set_up_ = false;  // The root's files are sound, and its registry's log is written back.
  std::unique_ptr<os::RegistryCopyKeeper> copy_keeper_;
  std::vector<Ref<IService>> running_;
};

// How many objects of zvDataPr.dll are alive in this process.
std::int32_t CountModuleObjects();

}  // namespace zv::apps
