// The catalogue's rows for the back-end sources.
#include "platform/os/text.h"
#include "sdk/suite/foreign_elements.h"
#include "sdk/suite/job_ids.h"
#include "src/module/catalogue_builder.h"
#include "src/sources/agg_ap.h"
#include "src/sources/agg_av_options.h"
#include "src/sources/agg_boot_time_protection.h"
#include "src/sources/agg_defs.h"
#include "src/sources/agg_email.h"
#include "src/sources/agg_external_property.h"
#include "src/sources/agg_fw.h"
#include "src/sources/agg_home_net_port.h"
#include "src/sources/agg_ids.h"
#include "src/sources/agg_job.h"
#include "src/sources/agg_job_manager.h"
#include "src/sources/agg_online_account.h"
#include "src/sources/agg_self_protection.h"
#include "src/sources/agg_settings_value.h"
#include "src/sources/agg_shields.h"
#include "src/sources/agg_spyware.h"
#include "src/sources/agg_volatile_value.h"
#include "src/sources/agg_windows_firewall.h"
#include "src/sources/agg_windows_update.h"
#include "src/sources/registry_flags.h"

namespace zv {
namespace {

// Fills the catalogue with the back-end sources, whose ids the shown elements name. Sources with a
// class to themselves are added directly, while stored settings, proxy values, jobs, volatile
// values and foreign properties come from constant tables with one helper each. A helper turns a
// table row into the parameters of one source class, adding what its rows have in common, such as
// a parent key. AddSources runs it all and leaves the foreign properties to the end, because they
// need the element directory and are skipped without it.
struct StoredRow {
  DWORD id;
  // The element's name in the catalogue, not where the value is stored. EmailShowTray, for
  // instance, is stored as ShowTrayAnimation below TAVEMAIL, so the two can be changed
  // independently.
  TextView name;
  // Relative to kOwnSettingsKey in the first table and a whole path in the second. A row moved
  // between the tables needs its key rewritten to match, since nothing checks it.
  TextView key;
  // Identifies a setting only together with the key. Enabled occurs below IMConfig, PowerSaving
  // and PerformanceAlert, and these are three separate values.
  TextView value_name;
};

// Joined in front of each kOwnSettings key by AddRegistryElement. The StreamingUser row, with key
// StreamingDefs and value UserVal, thus ends up at Dynamic\Zovalis\Settings\StreamingDefs.
// Changing this constant moves every setting of that table at once, and values stored under the
// old path would no longer be found.
constexpr TextView kOwnSettingsKey = u"Dynamic\\Zovalis\\Settings";

// clang-format off
// Their keys lie below kOwnSettingsKey.
constexpr StoredRow kOwnSettings[] = {
    {id::StreamingUserSource, u"StreamingUser", u"StreamingDefs", u"UserVal"},
    {id::QuickScanDateSource, u"QuickScanDate", u"QuickScan", u"DateTime"},
    {id::FSSDateSource, u"FSSDate", u"FSS", u"DateTime"},
    {id::EmailShowTraySource, u"EmailShowTray", u"TAVEMAIL", u"ShowTrayAnimation"},
    {id::EmailOutProgressSource, u"EmailOutProgress", u"TAVEMAIL", u"ShowProgressOut"},
    {id::IMSource, u"IM", u"IMConfig", u"Enabled"},
    {id::SubmissionEnabledSource, u"SubmissionEnabled", u"SUBMISSIONS", u"FeatureEnabled"},
    {id::CloudScanEnabledSource, u"CloudScanEanbled", u"SCANNER", u"CloudScanEnabled"},
    {id::AllowNonAdminSource, u"AllowNonAdmin", u"NonAdminAccess", u"AllowAccess"},
    {id::Scan_LowRiskResponseSource, u"Scan_LowRiskResponse", u"LowRisk", u"ResponseMode"},
    {id::EmailOEHModeSource, u"EmailOEHMode", u"TAVEMAIL", u"OEHResponseMode"},
    {id::Scan_ManualThreadsSource, u"Scan_ManualThreads", u"ScanThreads", u"ThreadVal"},
    {id::Scan_DecExSource, u"Scan_DecEx", u"SCANNER", u"ScanDecEx"},
    {id::Scan_Network_DrivesSource, u"Scan_Network_Drives", u"SCANNER", u"ScanNetworkDrives"},
    {id::WindowsFirewallConfigSource, u"WindowsFirewallConfig", u"Config", u"WindowsFirewall"},
    {id::SilentMode_ManualMode_ActiveSource, u"SilentMode_ManualMode_Active", u"SilentMode", u"ManualMode_Active"},
    {id::SilentMode_FullScreenDetectionSource, u"SilentMode_FullScreenDetection", u"SilentMode", u"FullScreenDetection"},
    {id::SilentMode_ProgramRecordingDetectionSource, u"SilentMode_ProgramRecordingDetection", u"SilentMode", u"ProgramRecordingDetection"},
    {id::SilentMode_DiskBurnDetectionSource, u"SilentMode_DiskBurnDetection", u"SilentMode", u"DiskBurnDetection"},
    {id::Health_GraceSource, u"Health_Grace", u"Health", u"Grace"},
    {id::GamerMode_Disable_ShieldsSource, u"GamerMode_Disable_Shields", u"SilentMode", u"Disable_Shields"},
    {id::GamerMode_Disable_IPSSource, u"GamerMode_Disable_IPS", u"SilentMode", u"Disable_IPS"},
    {id::GamerMode_Disable_AQUSource, u"GamerMode_Disable_AQU", u"SilentMode", u"Disable_AQU"},
    {id::GamerMode_Disable_APSource, u"GamerMode_Disable_AP", u"SilentMode", u"Disable_AP"},
    {id::ReportCard_ReadySource, u"ReportCard_Ready", u"ReportCard", u"Ready"},
    {id::Health_Grace_BackupSource, u"Health_Grace_Backup", u"Health", u"GraceBackup"},
    {id::Health_Grace_TuneupSource, u"Health_Grace_Tuneup", u"Health", u"GraceTuneup"},
    {id::ReportCard_DisableSource, u"ReportCard_Disable", u"ReportCard", u"DisableReportCard"},
    {id::QuickScanIdSource, u"QuickScanId", u"QuickScan", u"ScanId"},
    {id::FSSIdSource, u"FSSId", u"FSS", u"ScanId"},
    {id::DA_NotificationsSource, u"DA_Notifications", u"DownloadAdvisor", u"Notifications_User"},
    {id::DA_AlertLevelSource, u"DA_AlertLevel", u"DownloadAdvisor", u"AlertLevel_User"},
    {id::PowerSavingModeSource, u"PowerSavingMode", u"PowerSaving", u"Enabled"},
    {id::ReportCardAutoDisplayEnabledSource, u"ReportCardAutoDisplayEnabled", u"ReportCard", u"AutoDisplayEnabled"},
    {id::OptimizeSource, u"Optimize", u"TCW\\Settings", u"ScheduleOptimizerOnAppInstall"},
    {id::SmartDefinitionsSource, u"SmartDefinitions", u"VirusDefinitions", u"SmartDefinitions"},
    {id::QW_TM_UpdateSource, u"QW_TM_Update", u"QorWidgets\\ThreatMap", u"LastUpdate"},
    {id::QW_GW_UpdateSource, u"QW_GW_Update", u"QorWidgets\\Glimwall", u"LastUpdate"},
    {id::PA_EnabledSource, u"PA_Enabled", u"PerformanceAlert", u"Enabled"},
    {id::PA_ThresholdProfileSource, u"PA_ThresholdProfile", u"PerformanceAlert", u"ThresholdProfile"},
    {id::PA_UserLowThresholdOnBatterySource, u"PA_UserLowThresholdOnBattery", u"PerformanceAlert", u"UseLowThresholdOnBattery"},
    {id::HEVA_BPE_BlockNotifySource, u"HEVA_BPE_BlockNotify", u"HEVA", u"BPE_BlockNotifications"},
    {id::ReportCardFeatureEnabledSource, u"ReportCardFeatureEnabled", u"ReportCard", u"FeatureEnabled"},
    {id::PA_Category_CPUSource, u"PA_Category_CPU", u"PerformanceAlert", u"CPU"},
    {id::PA_Category_MemorySource, u"PA_Category_Memory", u"PerformanceAlert", u"Memory"},
    {id::PA_Category_DiskIOSource, u"PA_Category_DiskIO", u"PerformanceAlert", u"DiskIO"},
    {id::PA_Category_HandlesSource, u"PA_Category_Handles", u"PerformanceAlert", u"Handles"},
    {id::ReputationScan_FSSSource, u"ReputationScan_FSS", u"TCW\\Settings\\ReputationScan\\FullScan", u"LastRun"},
    {id::ReputationScan_QuickScanSource, u"ReputationScan_QuickScan", u"TCW\\Settings\\ReputationScan\\QuickScan", u"LastRun"},
    {id::BackgroundJobNotificationSource, u"BackgroundJobNotification", u"Notification", u"BackgroundJobEnabled"},
};

// Settings that lie elsewhere, so each key is spelled out in full. Starting with Dynamic does not
// place a row in the first table: Dynamic\Antispam\Settings is not below Dynamic\Zovalis\Settings.
constexpr StoredRow kOtherSettings[] = {
    {id::APRebootRequiredSource, u"APRebootRequired", u"VOLATILE_DATA\\Zovalis\\Settings\\TAVAP", u"DisableOpts"},
    {id::EmailTimeoutSource, u"EmailTimeout", u"Quillbase\\kqEmailProxy\\Options", u"TimeoutProtection"},
    {id::HN_WelcomeSource, u"HN_Welcome", u"Dynamic\\HomeNet\\Settings\\View", u"NoLaunchWelcome"},
    {id::TASSource, u"TAS", u"Dynamic\\Antispam\\Settings", u"State"},
    {id::TAS_DontshowOptInSource, u"TAS_DontshowOptIn", u"Dynamic\\Antispam\\Settings", u"DontShowOptin"},
    {id::TAS_Blacklist_PromptSource, u"TAS_Blacklist_Prompt", u"Dynamic\\Antispam\\Settings", u"PromptAddToBlackList"},
    {id::TAS_WhitelistPromptSource, u"TAS_WhitelistPrompt", u"Dynamic\\Antispam\\Settings", u"PromptAddToWhiteList"},
    {id::TAS_WebQuerySource, u"TAS_WebQuery", u"Dynamic\\Antispam\\Settings", u"WebQuery"},
    {id::TAS_OutlookSource, u"TAS_Outlook", u"Dynamic\\Antispam\\Settings", u"IntegrateOutlook"},
    {id::TAS_OutlookExpressSource, u"TAS_OutlookExpress", u"Dynamic\\Antispam\\Settings", u"IntegrateOE"},
    {id::TAS_ContactsSource, u"TAS_Contacts", u"Dynamic\\Antispam\\Settings", u"OutlookContacts"},
    {id::TAS_WABSource, u"TAS_WAB", u"Dynamic\\Antispam\\Settings", u"WindowsAB"},
    {id::TAS_OptinSource, u"TAS_Optin", u"Dynamic\\Antispam\\Settings", u"Optin"},
    {id::TAS_WelcomeSource, u"TAS_Welcome", u"Dynamic\\Antispam\\Settings", u"ShowWizard"},
    {id::TPC_TransparencySource, u"TPC_Transparency", u"TPC\\Settings\\Elements", u"MainUITransparency"},
    {id::PrivacyControlSource, u"PrivacyControl", u"DOV\\Layout", u"PrivacyControl"},
    {id::ProductTypeSource, u"ProductType", u"Zovalis\\Layout", u"Product"},
    {id::TPC_UI_ThemeSource, u"TPC_UI_Theme", u"TPC\\Settings\\Elements", u"UITheme"},
    {id::StartupMgrSource, u"StartupMgr", u"Dynamic\\DozovAzadu", u"LastUITime"},
    {id::Gardlet_Login_URLSource, u"Gardlet_Login_URL", u"Zovalis\\QorWidgets\\URLs\\228", u"Login"},
};
// clang-format on

struct ProxyRow {
  // Also decides whether the source is write-only, because AddHttpProxyElement compares it with
  // the password's id.
  DWORD id;
  TextView name;
  // The only part of the location that varies. The key is the same for all proxy values and is
  // therefore set in the helper, not here.
  TextView value_name;
};

// Each row backs the setting of the same name among the shown elements. Server, port, user name
// and password are separate sources, so a change of proxy reaches this layer as several values and
// not as one.
constexpr ProxyRow kProxySettings[] = {
    {id::HTTPProxy_HostNameSource, u"HTTPProxy_HostName", u"Manual_Proxy_Server"},
    {id::HTTPProxy_HostPortSource, u"HTTPProxy_HostPort", u"Manual_Proxy_Port"},
    {id::HTTPProxy_AutoCfgURLSource, u"HTTPProxy_AutoCfgURL", u"Auto_Config_URL"},
    {id::HTTPProxy_UserNameSource, u"HTTPProxy_UserName", u"Username"},
    {id::HTTPProxy_PwdSource, u"HTTPProxy_Pwd", u"Password"},
    {id::HTTPProxyAutoCfgEnabledSource, u"HTTPProxyAutoCfgEnabled", u"Auto_Config_Enabled"},
    {id::HTTPProxyAutoDetectEnabledSource, u"HTTPProxyAutoDetectEnabled",
     u"Auto_Detect_DHCP_Enabled"},
    {id::HTTPProxyManualProxyEnabledSource, u"HTTPProxyManualProxyEnabled",
     u"Manual_Proxy_Enabled"},
};

// What a job source shows in place of whether its job is enabled.
enum class JobValue { kEnabled, kInterval, kKey9, kKey8 };

// Ties a source to a scheduled job. The row holds the job's identity and which single fact about
// the job the source reports.
struct JobRow {
  DWORD id;
  TextView name;
  // Need not be unique. job::IdleScan backs both Scan_Idle, which shows its interval, and
  // IdleFSSJob, which shows kKey9, so it is the id that separates the two sources.
  Guid job;
  // The default covers the common wish to know whether the job is enabled, so rows such as AQU and
  // StreamingJob leave it out.
  JobValue value = JobValue::kEnabled;
};

// Besides the sources behind shown settings, this holds the enabled flags of the tune-up jobs.
// Their last runs come from kForeignProperties instead: TU_IETempEnabled is a row here, TU_IETemp
// a row there.
constexpr JobRow kJobs[] = {
    {id::StreamingJobSource, u"StreamingJob", job::Streaming},
    {id::AQUSource, u"AQU", job::AutomaticUpdate},
    {id::Scan_IdleSource, u"Scan_Idle", job::IdleScan, JobValue::kInterval},
    {id::Scanless_FOI_JobSource, u"Scanless_FOI_Job", job::ScanlessFiles},
    {id::OneTimeVDWLJobSource, u"OneTimeVDWLJob", job::OneTimeDefinitions, JobValue::kKey9},
    {id::QuickScanJobSource, u"QuickScanJob", job::QuickScan, JobValue::kKey9},
    {id::IdleFSSJobSource, u"IdleFSSJob", job::IdleScan, JobValue::kKey9},
    {id::TU_WindowsTempEnabledSource, u"TU_WindowsTempEnabled", job::WindowsTemp, JobValue::kKey8},
    {id::TU_IETempEnabledSource, u"TU_IETempEnabled", job::IETemp, JobValue::kKey8},
    {id::TU_IEHistEnabledSource, u"TU_IEHistEnabled", job::IEHistory, JobValue::kKey8},
    {id::TU_DiskDefragEnabledSource, u"TU_DiskDefragEnabled", job::DiskDefrag, JobValue::kKey8},
    {id::TU_RegCleanEnabledSource, u"TU_RegCleanEnabled", job::RegClean, JobValue::kKey8},
    {id::WUPXEnabledSource, u"WUPX Enabled", job::Wupx},
};

// A value that belongs to an element of another module. The row maps a local id to that element
// and to one of its properties.
struct ForeignRow {
  DWORD id;
  TextView name;
  // Used twice by the helper: first to ask the directory which module provides the element, then
  // as a parameter of the source itself.
  DWORD foreign_id;
  // Differs by row: plain values use key::Value, the tune-up rows kLastRunKey, and
  // BU_OnlineStorage a storage key of its own.
  DWORD property_key;
};

// A row here is a wish, not a promise. Where its provider is absent the source is not registered,
// so whatever names such an id has to cope with there being no source.
constexpr ForeignRow kForeignProperties[] = {
    {id::PhishingSource, u"Phishing", foreign::WebProtection, key::Value},
    {id::TU_WindowsTempSource, u"TU_WindowsTemp", foreign::WindowsTemp, foreign::kLastRunKey},
    {id::TU_IETempSource, u"TU_IETemp", foreign::IETemp, foreign::kLastRunKey},
    {id::TU_IEHistSource, u"TU_IEHist", foreign::IEHistory, foreign::kLastRunKey},
    {id::TU_DiskDefragSource, u"TU_DiskDefrag", foreign::DiskDefrag, foreign::kLastRunKey},
    {id::TU_RegCleanSource, u"TU_RegClean", foreign::RegClean, foreign::kLastRunKey},
    {id::BU_BackupConfiguredSource, u"BU_BackupConfigured", foreign::BackupConfigured, key::Value},
    {id::BU_BackupDisabledSource, u"BU_BackupDisabled", foreign::BackupDisabled, key::Value},
    {id::BU_OnlineStorageSource, u"BU_OnlineStorage", foreign::OnlineStorage,
     foreign::kStorageValueKey},
    {id::BU_MigrationSource, u"BU_Migration", foreign::BackupMigration, key::Value},
};

// A value that starts from a number given here, with no settings key or value name to load it
// from.
struct VolatileRow {
  DWORD id;
  TextView name;
  // InstallState is the one row that starts at 1, the same as the default its shown setting
  // states. Keep the two in step.
  DWORD initial_value;
};

// QWSource stands behind two shown settings, FamilyAccount and BackupAccount, so both depend on
// this one value.
constexpr VolatileRow kVolatileValues[] = {
    {id::SilentMode_AutoMode_ActiveSource, u"SilentMode_AutoMode_Active", 0},
    {id::SilentMode_FullScreenCountSource, u"SilentMode_FullScreenCount", 0},
    {id::SilentMode_ProgramLaunchCountSource, u"SilentMode_ProgramLaunchCount", 0},
    {id::SilentMode_ProgramRecordingCountSource, u"SilentMode_ProgramRecordingCount", 0},
    {id::SilentMode_DiskBurnCountSource, u"SilentMode_DiskBurnCount", 0},
    {id::FixWizardSource, u"FixWizard", 0},
    {id::InstallStateSource, u"InstallState", 1},
    {id::QWSource, u"QW", 0},
};

// Serves both tables of stored rows. The caller passes the parent key, which is all that differs
// between them.
void AddRegistryElement(const CatalogueBuilder& catalogue, TextView parent_key,
                        const StoredRow& row) {
  // The path is joined once, when the element is added. After that the source holds the complete
  // key and does not know which table it came from.
  catalogue.Add<AggSettingsValue>({.id = row.id,
                                   .name = Text(row.name),
                                   .settings_key = AppendPath(parent_key, row.key),
                                   .value_name = Text(row.value_name)});
}

// The password row is the only one for which write_only comes out true; the user name and all
// others get false. The test is on the id, so a second secret value added to the table would stay
// readable until this condition is widened.
void AddHttpProxyElement(const CatalogueBuilder& catalogue, const ProxyRow& row) {
  catalogue.Add<AggHTTPProxy>({.id = row.id,
                               .name = Text(row.name),
                               .settings_key = u"Connections\\Proxy\\HTTP",
                               .value_name = Text(row.value_name),
                               .write_only = row.id == id::HTTPProxy_PwdSource});
}

// Spreads the one JobValue of a row over three flags, of which at most one is true. QuickScanJob
// has kKey9 and yields false, true, false; AQU has kEnabled and yields three times false, which
// stands for the enabled state. A new JobValue needs its own flag here, or it would silently
// behave like kEnabled.
void AddJobStatusElement(const CatalogueBuilder& catalogue, const JobRow& row) {
  catalogue.Add<AggJob>({.id = row.id,
                         .name = Text(row.name),
                         .job = row.job,
                         .enabled_value_flag = row.value == JobValue::kInterval,
                         .key9_flag = row.value == JobValue::kKey9,
                         .key8_flag = row.value == JobValue::kKey8});
}

// The row exists only where the directory names a module for the foreign element.
void AddHostPropertyElement(const CatalogueBuilder& catalogue, const ForeignRow& row) {
  // Held in a non-const local so that its content can be moved into the parameters below.
  auto module = catalogue.provider().GetProviderModule(row.foreign_id);
  // Skips this one row only; the loop in AddSources goes on with the next. The check must also
  // come before the dereference below, which needs a value to be present.
  if (!module) return;
  catalogue.Add<AggExternalProperty>({.id = row.id,
                                      .name = Text(row.name),
                                      .foreign_id = row.foreign_id,
                                      .property_key = row.property_key,
                                      .provider_module = std::move(*module)});
}

// The row's id is passed twice, as the element's own id and as source_id, so the table needs no
// second column for it.
void AddValueProxyElement(const CatalogueBuilder& catalogue, const VolatileRow& row) {
  catalogue.Add<AggVolatileValue>({.id = row.id,
                                   .name = Text(row.name),
                                   .source_id = row.id,
                                   .initial_value = row.initial_value});
}

}  // namespace

// Needs a catalogue whose provider can be asked for the element directory. Everything up to that
// question is added unconditionally, so the set of sources is the same on each machine except for
// the foreign properties.
void AddSources(const CatalogueBuilder& catalogue) {
  // These sources take only an id, since where and how they get their values is settled in their
  // classes. Several stand behind many shown elements; FirewallSource, for example, serves the FW
  // feature, FWReset and a long list of FW settings.
  catalogue.Add<AggAP>({.id = id::AutoProtectSource});
  catalogue.Add<AggFW>({.id = id::FirewallSource});
  catalogue.Add<AggEmail>({.id = id::EmailSource});
  catalogue.Add<AggDefs>({.id = id::DefinitionsSource});
  catalogue.Add<AggSpyware>({.id = id::SpywareSource});
  catalogue.Add<AggIDS>({.id = id::IDSSource});
  catalogue.Add<AggHomeNetPort>({.id = id::HomeNetPortSource});
  // Backs several scan settings at once, among them Scan_Compressed, Scan_RootKit and
  // Scan_Cookies, which differ in their defaults (1, 1 and 2).
  catalogue.Add<AggScanOptions>({.id = id::ScanOptionsSource});
  catalogue.Add<AggShields>({.id = id::ShieldsSource});
  catalogue.Add<AggSelfProtection>({.id = id::SelfProtectionSource});
  catalogue.Add<AggTrustProfile>({.id = id::TrustProfileSource});
  catalogue.Add<AggOnlineAccount>({.id = id::OnlineAccountSource});
  catalogue.Add<AggBootTimeProtection>({.id = id::BootTimeProtectionSource});
  catalogue.Add<AggWindowsUpdate>({.id = id::WindowsUpdateSource});
  catalogue.Add<AggWindowsFirewall>({.id = id::WindowsFirewallSource});
  catalogue.Add<AggGardlet>({.id = id::GardletSource});
  catalogue.Add<AggMediaSharing>({.id = id::MediaSharingSource});
  catalogue.Add<AggWindowsDefender>({.id = id::WindowsDefenderSource});

  for (const StoredRow& row : kOwnSettings) AddRegistryElement(catalogue, kOwnSettingsKey, row);
  // The parent is empty because these rows already hold their whole path. Passing kOwnSettingsKey
  // here would look for every one of them in the wrong place.
  for (const StoredRow& row : kOtherSettings) AddRegistryElement(catalogue, {}, row);
  for (const ProxyRow& row : kProxySettings) AddHttpProxyElement(catalogue, row);
  for (const JobRow& row : kJobs) AddJobStatusElement(catalogue, row);
  // One source for the job manager's own settings, the timeout and the startup and resume delays.
  // It concerns no single job, so it has no row in kJobs.
  catalogue.Add<AggJobManager>({.id = id::JobManagerSource});
  for (const VolatileRow& row : kVolatileValues) AddValueProxyElement(catalogue, row);
  // Asked once here, since each try may wait for the settings service.
  if (!catalogue.provider().GetElementDirectory()) return;
  // Has to stay last. The return above ends the function when there is no directory, so a source
  // added after this point would vanish along with the foreign ones. With a directory present,
  // each row is still decided on its own by AddHostPropertyElement.
  for (const ForeignRow& row : kForeignProperties) AddHostPropertyElement(catalogue, row);
}

}  // namespace zv
