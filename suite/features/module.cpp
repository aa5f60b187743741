// zvFeatures.dll: one data provider for the backup, tune-up and web-protection features.
#include <algorithm>

#include "platform/kq/class_factory.h"
#include "platform/kq/lock_order.h"
#include "platform/kq/paths.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "sdk/suite/foreign_elements.h"
#include "suite/features/stored_element.h"

namespace zv::suite {
namespace {

// Maps an element's id to its place in the store. Two ids may share one, as the two WebProtection
// rows do, yet each gets an element object of its own.
constexpr ElementRow kElements[] = {
    {foreign::Site, u"Site"},
    {foreign::WebProtectionPage, u"WebProtection"},
    {foreign::WebProtection, u"WebProtection"},
    {foreign::RunBackup, u"Backup\\Run"},
    {foreign::SetUpBackup, u"Backup\\SetUp"},
    {foreign::BuyStorage, u"Backup\\BuyStorage"},
    {foreign::BackupConfigured, u"Backup\\Configured"},
    {foreign::BackupSets, u"Backup\\Sets"},
    {foreign::OnlineStorage, u"Backup\\Storage"},
    {foreign::BackupDisabled, u"Backup\\Disabled", 0},
    {foreign::BackupMigration, u"Backup\\Migration", 0},
    {foreign::DiskDefrag, u"TuneUp\\DiskDefrag"},
    {foreign::RegClean, u"TuneUp\\RegClean"},
    {foreign::WindowsTemp, u"TuneUp\\WindowsTemp"},
    {foreign::IETemp, u"TuneUp\\IETemp"},
    {foreign::IEHistory, u"TuneUp\\IEHistory"},
};

// The backup feature leaves its tuning file when it is first used.
void CreateTuningFile() {
  const auto folder = ExpandPathToken(foreign::kBackupTuningFolder);
  if (!folder) return;
  const Text file = AppendPath(*folder, foreign::kBackupTuningFile);
  // An existing file is left as it is, so values changed in it later survive.
  if (os::FileExists(file)) return;
  const os::KeyEdit value{os::KeyEdit::Kind::kSetValue, Text(foreign::kBackupTuningKey),
                          Text(foreign::kBackupConfigHealth), 1u};
  HRESULT result = os::CreateDirectoryPath(*folder, os::Sharing::kPrivate);
  if (Succeeded(result)) result = os::KeyTree::Create(file, os::Sharing::kPrivate, {&value, 1});
  // A failure is only traced: the element is still handed out, and once it is cached this provider
  // does not try the file again.
  if (Failed(result)) trace::Warning("cannot create {}: {}", file, trace::Code{result});
}

class FeatureProvider final : public Object<IDataProvider> {
 public:
  // Its elements are there at once or never.
  HRESULT GetElementsWait(const DWORD* ids, DWORD count, Ref<IElementData>* out,
                          Duration /*timeout*/, const os::Event* /*abort*/) override {
    // Nothing here waits for an element, so the timeout and the abort event have no effect.
    return GetElements(ids, count, out);
  }

  HRESULT GetElements(const DWORD* ids, DWORD count, Ref<IElementData>* out) override {
    if (!ids || !out) return E_POINTER;
    return Guarded(E_OUTOFMEMORY, [&] {
      // An unknown id yields null in its own slot and the call still returns S_OK, so callers must
      // check each entry: a known id followed by an unknown one gives an element, then null.
      for (DWORD i = 0; i < count; ++i) out[i] = GetElement(ids[i]);
      return S_OK;
    });
  }

 private:
  Ref<IElementData> GetElement(DWORD id) {
    const auto* row = std::ranges::find(kElements, id, &ElementRow::id);
    if (row == std::end(kElements)) return nullptr;
    // Held until the element is made, so that threads asking for the same id at once share one
    // object and do not create the tuning file side by side.
    const std::lock_guard lock(mutex_);
    // This inserts a null entry for a new id. If making the element throws, the entry stays null
    // and the next request tries again.
    Ref<IElementData>& element = elements_[id];
    if (element) return element;
    if (id == foreign::BackupConfigured) CreateTuningFile();
    return element = MakeRef<StoredElement>(*row);
  }

  RankedMutex<LockRank::kFeatures> mutex_{"the features' elements"};
  std::map<DWORD, Ref<IElementData>> elements_;
};

constexpr ClassEntry kClasses[] = {{kDataProviderClass, MakeFactory<FeatureProvider>}};

}  // namespace
}  // namespace zv::suite

ZV_EXPORT_CLASSES(zv::suite::kClasses)
