/*
 * Runs the host from start to stop: the suite, then the plug-in, then "ready" on standard output,
 * then a wait for the signal.
 */
#include <cstdio>

#include "apps/common/command_line.h"
#include "apps/zvhost/host.h"
#include "platform/os/console.h"

namespace zv::apps {
namespace {

int Main(int argc, char** argv) {
  CLI::App app("Runs the data provider's service and the stand-in suite until SIGINT or SIGTERM.");
  bool light = false;
  AddRootOption(app);
  app.add_flag("--light", light, "Start the plug-in in its light mode, which serves no elements");
  if (!Parse(app, argc, argv)) return kExitDone;

  // Comes before any service starts, so that a signal during the start is held for the wait below.
  os::DeferStopSignals();
  Host host;
  host.StartSuite();
  host.StartPlugin(light ? Host::Mode::kLight : Host::Mode::kFull);
  std::puts("ready");
  std::fflush(stdout);

  os::WaitForStopSignal();
  // Called here, ahead of the destructor, so that the count below finds the services already
  // stopped.
  host.Stop();
  if (const std::int32_t alive = CountModuleObjects()) {
    throw Failure("unclean stop", std::to_string(alive) + " objects are still alive", E_UNEXPECTED);
  }
  return kExitDone;
}

}  // namespace
}  // namespace zv::apps

int main(int argc, char** argv) {
  return zv::apps::RunProgram("zvhost", [&] { return zv::apps::Main(argc, argv); });
}
