// What a service host needs to run the module's service side.
#pragma once

#include "platform/kq/interface.h"

namespace zv {

class IServiceConfiguration : public IObject {
 public:
  virtual Text GetDescription() = 0;
};

class IServiceHost : public IObject {
 public:
  // With a configuration the plug-in serves the elements; without one it runs in the light mode.
  virtual HRESULT GetConfiguration(Ref<IServiceConfiguration>& out) = 0;
};

class IServicePlugin : public IObject {
 public:
  static constexpr Guid kIid = "{A3386E26-46D7-44ED-9122-4CA5730E3710}"_guid;

  // Once each, on the host's thread. Stop is due also after a Start that failed.
  virtual HRESULT Start(IServiceHost* host) = 0;
  virtual HRESULT Stop() = 0;

  // The host's configuration has changed; this plug-in has nothing to do about it.
  virtual HRESULT Reconfigure() = 0;
};

inline constexpr Guid kServicePluginClass = IServicePlugin::kIid;

}  // namespace zv
