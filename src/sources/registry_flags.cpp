#include "src/sources/registry_flags.h"

#include "platform/kq/installed_products.h"

namespace zv {
namespace {

constexpr TextView kDefenderKey = u"SOFTWARE\\Microsoft\\Windows Defender";
constexpr TextView kMediaSharingKey = u"SOFTWARE\\Microsoft\\MediaPlayer\\Preferences\\HME";

// The value's name counts only in exactly this spelling.
bool SharesLibrary(const os::RegKey& user) {
  os::KeyContents contents;
  user.Read(contents);
  return std::ranges::any_of(contents.values, [](const auto& value) {
    const Text* path = std::get_if<Text>(&value.second);
    return value.first == u"SharedLibraryPath" && path && !path->empty();
  });
}

}  // namespace

AggWindowsDefender::AggWindowsDefender(ElementDescriptor descriptor)
    : RegistrySource(std::move(descriptor), u"WindowsDefender", {{Text(kDefenderKey)}}) {}

DWORD AggWindowsDefender::Read() {
  return ReadRegistryDword({os::Hive::kLocalMachine, kDefenderKey}, u"DisableAntiSpyware") == 0u;
}

AggMediaSharing::AggMediaSharing(ElementDescriptor descriptor)
    : RegistrySource(std::move(descriptor), u"FWMediaSharingMonitor", {{Text(kMediaSharingKey)}}) {}

DWORD AggMediaSharing::Read() {
  const os::RegKey sharing(os::Hive::kLocalMachine, kMediaSharingKey);
  os::KeyContents contents;
  sharing.Read(contents);
  return std::ranges::any_of(contents.subkeys,
                             [&](TextView user) { return SharesLibrary(sharing.Child(user)); });
}

AggGardlet::AggGardlet(ElementDescriptor descriptor)
    : RegistrySource(std::move(descriptor), u"Gardlet",
                     {{.path = Text(kInstalledProductsKey), .subtree = false}}) {}

DWORD AggGardlet::Read() { return FindInstalledProduct(u"Tessan Carewell").has_value(); }

}  // namespace zv
