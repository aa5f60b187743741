// What a settings manager stands on: a file, the service in this process, or the service in
// another. Any thread may call.
#pragma once

#include <memory>

#include "platform/kq/listener_list.h"
#include "sdk/suite/service.h"
#include "sdk/suite/settings.h"

namespace zv::settings {

using SinkList = CallbackList<SettingsChange>;

class Store {
 public:
  virtual ~Store() = default;

  virtual Result Read(TextView path, os::KeyContents& out) = 0;
  // rc::kOk when the key exists, rc::kNotFound when not, without reading what it holds.
  virtual Result Find(TextView path) = 0;
  virtual Result Apply(std::span<const os::KeyEdit> edits) = 0;

  // Makes sure that changes reach `sinks` from now on.
  virtual Result StartNotifications() = 0;

  SinkList& sinks() { return sinks_; }

 private:
  SinkList sinks_;
};

// A file that nobody serves. It cannot notify.
Result OpenFileStore(TextView path, std::shared_ptr<Store>& out);

// Null unless the service runs in this process.
std::shared_ptr<Store> FindLocalService();

Result ConnectToService(std::shared_ptr<Store>& out);

Ref<IClassFactory> MakeServiceFactory();

}  // namespace zv::settings
