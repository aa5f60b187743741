// What the service host runs. In full mode it serves the elements; in the light mode it only sets
// up the user interface's transparency. Start and Stop run on the host's thread.
#pragma once

#include "platform/os/named_object.h"
#include "sdk/zvDataPr/service_plugin.h"
#include "src/engine/server_comm.h"
#include "src/sources/im_client_detection.h"

namespace zv {

class ServicePlugin final : public Object<IServicePlugin> {
 public:
  void Uninitialize() override { Stop(); }

  HRESULT Start(IServiceHost* host) override;
  HRESULT Stop() override;
  HRESULT Reconfigure() override;

 private:
  HRESULT StartFullMode();
  HRESULT StartLightMode();
  HRESULT StartThread(void (ServicePlugin::*work)(const os::Event& stop));

  // The plug-in thread does one of these, once.
  void ReadStartupElements(const os::Event& stop);
  void SetUpUITransparency(const os::Event& stop);

  os::NamedObject name_;
  Ref<ServerComm> server_;
  Ref<IMClientDetection> im_detection_;
  Ref<IDataProvider> startup_provider_;  // The plug-in thread's, until Stop has ended that.
  Ref<ServerComm> startup_server_;       // The same.
  os::Thread thread_;
};

}  // namespace zv
