/*
 * Reads the product's type from the settings store, its texts from two localized resource files
 * and its version from the registry. EnsureProductInfo runs GatherProductInfo once for each new
 * root generation and serves the type and the texts from that result, also to LoadBrandString. The
 * version goes through GetVersion, which has a cache and a lock of its own, so asking for it
 * gathers none of the other facts. A step that fails leaves its own fact empty or 0 and does not
 * stop the others.
 */
#include "src/common/zv_version.h"

#include <cstdlib>
#include <list>

#include "platform/kq/error_event.h"
#include "platform/kq/lock_order.h"
#include "platform/kq/paths.h"
#include "platform/os/installation.h"
#include "platform/os/machine.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "src/common/mui_resource_loader.h"
#include "src/common/settings_access.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

constexpr DWORD kBrandNameString = 5000;
constexpr DWORD kLanguageString = 622;
constexpr DWORD kOlderLanguageString = 621;
constexpr std::size_t kMaxVersionLength = 256;

// In safe mode the settings service does not run, so the store's file is read directly.
Result OpenSettingsStoreModule(SettingsModule& module, Ref<ISettingsManager>& out) {
  if (os::IsSafeMode()) {
    const auto file = ExpandPathToken(kSettingsDatabase);
    return file ? OpenSettingsFile(module, *file, out) : rc::kPathNotFound;
  }
  const Result created =
      CreateObjectFromModule(ModuleFolder::kShared, kSettingsModule, kSettingsManagerClass, out);
  if (Failed(created)) RaiseFailure(HResultBitsOf(created));
  return created;
}

// The module is declared before the two references, so it is destroyed after them and outlives the
// objects that came from it. Once a step has failed the later ones are skipped; if the store or
// its key cannot be opened, the type stays 0, which is kUnknown, and ProductCodeOf then falls to
// its default code.
ProductType ReadProductType() {
  SettingsModule module;
  Ref<ISettingsManager> store;
  Ref<ISettingsKey> layout;
  DWORD type = 0;
  Result result = OpenSettingsStoreModule(module, store);
  if (Succeeded(result)) result = store->OpenKey(u"Zovalis\\Layout", layout);
  if (Succeeded(result)) result = layout->GetDword(u"Product", type);
  if (Failed(result)) trace::Error("cannot read the product type: {}", trace::Code{result});
  return static_cast<ProductType>(type);
}

TextView ProductCodeOf(ProductType type) {
  switch (type) {
    case ProductType::kAntiVirus: return u"TAV2011";
    case ProductType::kSuite: return u"TZV2011";
    case ProductType::kAllInOne: return u"T360v4";
    default: return u"QOR2011";
  }
}

std::optional<Text> LoadString(const std::optional<ResourceFile>& file, DWORD id) {
  std::optional<Text> text = file ? file->LoadString(id) : std::nullopt;
  if (!text) trace::Error("resource string {} is missing", id);
  return text;
}

struct Version {
  Text text;
  DWORD major = 0;
  DWORD minor = 0;
};

Version ReadVersion() {
  const os::RegKey product(os::Hive::kLocalMachine, GetProductRegistryKey());
  const auto text = product.GetText(u"PRODUCTVERSION");
  if (!text || text->size() > kMaxVersionLength) {
    trace::Error("the product's version is not registered");
    return {};
  }
  const std::vector<TextView> numbers = Split(*text, u'.');
  // A part that is not there counts as 0, and strtol takes only the leading number: "18.6b.1"
  // gives 18 and 6, and "18" gives 18 and 0.
  const auto number = [&](std::size_t index) -> DWORD {
    return index < numbers.size() ? std::strtol(ToUtf8(numbers[index]).c_str(), nullptr, 10) : 0;
  };
  return {*text, number(0), number(1)};
}

Version GetVersion() {
  static LeafMutex mutex{"the product's version"};
  static Version version;
  static std::uint64_t root = 0;
  const std::lock_guard lock(mutex);
  // ReadVersion returns major 0 for a text that is missing or longer than kMaxVersionLength, so
  // such a result is not kept and the next call goes to the registry again.
  if (version.major == 0 || root != os::RootGeneration()) {
    version = ReadVersion();
    root = os::RootGeneration();
  }
  return version;
}

}  // namespace

ProductInfo GatherProductInfo() {
  ProductInfo info;
  info.type = ReadProductType();
  trace::Info("product type {}", info.type);
  info.install_folder = ExpandInstallDir().value_or(u"");
  info.brand_file = ResourceFile::LoadLocalized(u"%BRANDINGDIR%", u"zvBrand.loc");
  info.language_file = ResourceFile::LoadLocalized(kLanguageFolder, kLanguageFile);
  info.brand_name = LoadString(info.brand_file, kBrandNameString).value_or(u"");
  auto language = LoadString(info.language_file, kLanguageString);
  if (!language) language = LoadString(info.language_file, kOlderLanguageString);
  info.language_text = language.value_or(u"");
  info.product_code = ProductCodeOf(info.type);
  return info;
}

const ProductInfo& EnsureProductInfo() {
  // The facts of an earlier root stay, since callers keep references into them.
  static RankedMutex<LockRank::kProductFacts> mutex{"the product facts"};
  // The newest generation is at the front. Adding to a list leaves its other nodes where they are,
  // so references returned earlier stay valid; a vector could move them.
  static std::list<std::pair<std::uint64_t, ProductInfo>> gathered;
  const std::lock_guard lock(mutex);
  if (gathered.empty() || gathered.front().first != os::RootGeneration()) {
    gathered.emplace_front(os::RootGeneration(), GatherProductInfo());
  }
  return gathered.front().second;
}

std::optional<Text> LoadBrandString(DWORD id) {
  return LoadString(EnsureProductInfo().brand_file, id);
}

Text GetVersionString() { return GetVersion().text; }
DWORD GetMajorVersion() { return GetVersion().major; }
DWORD GetMinorVersion() { return GetVersion().minor; }

}  // namespace zv
