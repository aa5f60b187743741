// A source of one DWORD that follows from keys of the registry. It takes a fresh reading at its
// start, and on the monitor's thread after every change to those keys.
#pragma once

#include "src/engine/reg_monitor.h"
#include "src/sources/source.h"

namespace zv {

// Any value of four bytes, whatever its type.
std::optional<DWORD> ReadRegistryDword(const os::RegKey& key, TextView name);

class RegistrySource : public Source {
 protected:
  RegistrySource(ElementDescriptor descriptor, TextView item, std::vector<RegWatchEntry> watched)
      : Source(std::move(descriptor)), item_name_(item), watched_(std::move(watched)) {}

  virtual DWORD Read() = 0;
  void ReadAgain(bool fire);

  const Ref<DataEvent>& item() const { return item_; }

 private:
  void Start() final;
  void Disconnect() final { monitor_.reset(); }

  const TextView item_name_;
  const std::vector<RegWatchEntry> watched_;
  Ref<DataEvent> item_;
  std::optional<RegMonitor> monitor_;
};

}  // namespace zv
