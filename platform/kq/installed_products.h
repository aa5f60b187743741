// The maker's other products on this machine. Any thread may call.
#pragma once

#include "platform/os/registry.h"

namespace zv {

// Under HKEY_LOCAL_MACHINE. Each value is named by a product and holds its folder.
inline constexpr TextView kInstalledProductsKey = u"Software\\Vaelor\\InstalledApps";

// The product's folder; nothing when it is not installed.
inline std::optional<Text> FindInstalledProduct(TextView name) {
  return os::RegKey(os::Hive::kLocalMachine, kInstalledProductsKey).GetText(name);
}

}  // namespace zv
