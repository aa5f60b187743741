// The catalogue's rows for the combined elements, for those that rate a date or the state of the
// system, and for the modes.
#include "platform/kq/lock_order.h"
#include "sdk/suite/job_ids.h"
#include "sdk/zvDataPr/action_ids.h"
#include "src/elements/backup_elements.h"
#include "src/elements/combined_elements.h"
#include "src/elements/definitions_age.h"
#include "src/elements/element_ms_office.h"
#include "src/elements/element_power_saving_mode.h"
#include "src/elements/element_tune_up.h"
#include "src/elements/gamer_mode.h"
#include "src/elements/scan_age.h"
#include "src/elements/scan_grace_watcher.h"
#include "src/elements/windows_elements.h"
#include "src/module/catalogue_builder.h"

namespace zv {
namespace {

struct TuneUpRow {
  DWORD id;
  TextView name;
  DWORD source;
  DWORD enabled_source;
  DWORD period_days;
  DWORD action;
  Guid job;
};

struct GamerOptionRow {
  DWORD id;
  TextView name;
  DWORD source;
  DWORD default_value;
  FeatureGroup group;
};

// clang-format off
constexpr TuneUpRow kTuneUpTasks[] = {
    {id::TU_WindowsTemp, u"TU_WindowsTemp", id::TU_WindowsTempSource, id::TU_WindowsTempEnabledSource, 30, action::Command3, job::WindowsTemp},
    {id::TU_IETemp, u"TU_IETemp", id::TU_IETempSource, id::TU_IETempEnabledSource, 30, action::Command2, job::IETemp},
    {id::TU_IEHist, u"TU_IEHist", id::TU_IEHistSource, id::TU_IEHistEnabledSource, 60, action::Command4, job::IEHistory},
    {id::TU_DiskDefrag, u"TU_DiskDefrag", id::TU_DiskDefragSource, id::TU_DiskDefragEnabledSource, 60, action::Command5, job::DiskDefrag},
    {id::TU_RegClean, u"TU_RegClean", id::TU_RegCleanSource, id::TU_RegCleanEnabledSource, 60, action::Command6, job::RegClean},
};

constexpr GamerOptionRow kGamerOptions[] = {
    {id::GamerModeDisableIPS, u"GamerMode_Disable_IPS", id::GamerMode_Disable_IPSSource, 1, FeatureGroup::kIntrusionPrevention},
    {id::GamerModeDisableShields, u"GamerMode_Disable_Shields", id::GamerMode_Disable_ShieldsSource, 1, FeatureGroup::kShields},
    {id::GamerModeDisableAQU, u"GamerMode_Disable_AQU", id::GamerMode_Disable_AQUSource, 1, FeatureGroup::kAutoUpdate},
    {id::GamerModeDisableAP, u"GamerMode_Disable_AP", id::GamerMode_Disable_APSource, 0, FeatureGroup::kAutoProtect},
};

void AddCombinedElements(const CatalogueBuilder& catalogue) {
  constexpr DWORD kDetails = action::ShowDetails;
  constexpr CombinationRule kAnyOf = CombinationRule::kAnyOf;
  catalogue.Add<ElementOverallCombo>({.id = id::Overall});
  catalogue.Add<ElementIDSCombo>({.id = id::IDSCombo, .ignore_permission = 1, .action_id = kDetails});
  catalogue.Add<ElementEmailCombo>({.id = id::EmailCombo, .action_id = kDetails, .combination_rule = kAnyOf});
  catalogue.Add<ElementEmailSpamCombo>({.id = id::EmailSpamCombo, .action_id = kDetails, .combination_rule = kAnyOf});
  catalogue.Add<ElementProtectionGroup>({.id = id::ProtectionGroup});
  catalogue.Add<ElementPhishingGroup>({.id = id::PhishingGroup});
  catalogue.Add<ElementBackupGroup>({.id = id::BackupGroup});
  catalogue.Add<ElementTuneUpGroup>({.id = id::TuneUpGroup});
}

void AddDatedElements(const CatalogueBuilder& catalogue) {
  catalogue.Add<ElementDefsDate>({.id = id::DefsDate, .name = u"DefsDate", .source_id = id::DefinitionsSource});
  catalogue.Add<ElementDefsLastEffective>({.id = id::DefsLastEffective, .name = u"DefsLastEffective", .source_id = id::DefinitionsSource});
  catalogue.Add<ElementQuickScan>({.id = id::QuickScanDate, .name = u"QuickScanDate", .source_id = id::QuickScanDateSource, .ignore_permission = 1});
  catalogue.Add<ElementFSS>({.id = id::FSSDate, .name = u"FSSDate", .source_id = id::FSSDateSource, .ignore_permission = 1});
  catalogue.Add<ElementScanHealth>({.id = id::ScanHealth});
  catalogue.Add<ElementScanGraceWatcher>({.id = id::ScanGraceWatcher});
  catalogue.Add<ElementBackupConfigured>({.id = id::BU_BackupConfigured, .name = u"BU_BackupConfigured", .source_id = id::BU_BackupConfiguredSource, .ignore_permission = 0});
  catalogue.Add<ElementOnlineStorage>({.id = id::BU_OnlineStorage, .name = u"BU_OnlineStorage", .source_id = id::BU_OnlineStorageSource, .ignore_permission = 0});
  catalogue.Add<ElementBackupMigration>({.id = id::BU_Migration, .name = u"BU_Migration", .source_id = id::BU_MigrationSource, .ignore_permission = 0});
}

void AddSystemElements(const CatalogueBuilder& catalogue) {
  catalogue.Add<ElementMSOffice>({.id = id::MSOffice});
  catalogue.Add<ElementWindowsUpdate>({.id = id::WindowsUpdate, .name = u"WindowsUpdate", .source_id = id::WindowsUpdateSource});
  catalogue.Add<ElementWindowsFirewall>({.id = id::WindowsFirewall, .name = u"WindowsFirewall", .source_id = id::WindowsFirewallSource});
  catalogue.Add<ElementGardlet>({.id = id::Gardlet, .name = u"Gardlet", .source_id = id::GardletSource, .second_source_item = u"Gardlet_Login_URL", .second_source_id = id::Gardlet_Login_URLSource});
  catalogue.Add<ElementPowerSavingMode>({.id = id::PowerSavingMode});
}
// clang-format on

void AddTuneUpElement(const CatalogueBuilder& catalogue, const TuneUpRow& row) {
  catalogue.Add<ElementTuneUp>({.id = row.id,
                                .name = Text(row.name),
                                .source_id = row.source,
                                .ignore_permission = 0,
                                .second_action_id = row.action,
                                .second_source_item = Text(row.name) + u"Enabled",
                                .second_source_id = row.enabled_source,
                                .job = row.job},
                               row.period_days);
}

void AddModeElements(const CatalogueBuilder& catalogue) {
  const auto requests = std::make_shared<RequestMutex>("the modes' request lock");
  catalogue.Add<ElementSilentMode>({.id = id::SilentMode}, requests);
  catalogue.Add<ElementSilentModeAuto>({.id = id::SilentModeAuto}, requests);
  catalogue.Add<ElementSilentModeManual>({.id = id::SilentModeManual}, requests);
  catalogue.Add<ElementGamerModeAuto>({.id = id::GamerModeAuto}, requests);
  catalogue.Add<ElementGamerModeManual>({.id = id::GamerModeManual}, requests);
  for (const GamerOptionRow& row : kGamerOptions) {
    catalogue.Add<ElementGamerModeOption>({.id = row.id,
                                           .name = Text(row.name),
                                           .source_id = row.source,
                                           .default_value = row.default_value},
                                          requests, row.group);
  }
}

}  // namespace

void AddStatusElements(const CatalogueBuilder& catalogue) {
  AddCombinedElements(catalogue);
  AddDatedElements(catalogue);
  for (const TuneUpRow& row : kTuneUpTasks) AddTuneUpElement(catalogue, row);
  AddSystemElements(catalogue);
  AddModeElements(catalogue);
}

}  // namespace zv
