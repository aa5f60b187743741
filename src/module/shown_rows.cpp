// The catalogue's rows for the elements that the user interface shows.
#include "platform/kq/system_checks.h"
#include "sdk/zvDataPr/action_ids.h"
#include "src/common/zv_version.h"
#include "src/elements/element_feature.h"
#include "src/elements/element_home_network.h"
#include "src/elements/element_link.h"
#include "src/elements/element_online_account.h"
#include "src/elements/element_privacy_control.h"
#include "src/elements/element_product_layout.h"
#include "src/elements/element_setting.h"
#include "src/elements/protection_features.h"
#include "src/elements/setting_forwarders.h"
#include "src/elements/submission_settings.h"
#include "src/module/catalogue_builder.h"

namespace zv {
namespace {

// Fills the catalogue with the elements that can be shown: features, settings, links and a group
// of elements with classes of their own. Uniform elements are rows of constant tables, and one
// small helper per table turns a row into the parameters of a single element class. Elements that
// need their own class, or a choice by product or system version, are added by hand in separate
// functions. AddShownElements is the only function visible outside and runs the tables first, then
// those functions. Feature and setting rows carry the id of a back-end source, which ties them to
// what AddSources registers under the same id.
struct FeatureRow {
  DWORD id;
  // Views a string literal, which lives as long as the program, so the tables can be constexpr.
  // The helper builds a Text from it when the element is added.
  TextView name;
  // Not unique to a row: EmailIn and EmailOut both name EmailSource, so the element's own id is
  // what tells the two directions apart.
  DWORD source;
  DWORD ui_kind;
  // Separate from the default value, which the helper sets to 1 for every feature. FW and IDS give
  // AtRisk here, the two email rows Warning.
  DWORD default_status;
};

// A feature belongs here only if ElementFeature serves it as it is and the values fixed in
// AddFeatureElement suit it. One that needs its own class, as AP does, goes into
// AddProtectionElements instead.
constexpr FeatureRow kFeatures[] = {
    {id::FW, u"FW", id::FirewallSource, 1, status::AtRisk},
    {id::EmailIn, u"EmailIn", id::EmailSource, 24, status::Warning},
    {id::EmailOut, u"EmailOut", id::EmailSource, 24, status::Warning},
    {id::IDS, u"IDS", id::IDSSource, 1, status::AtRisk},
};

// One plain setting. Nearly all rows are written by position, so the order of these fields is part
// of the table's meaning. Several neighbours are DWORDs, and swapping two of them, or inserting a
// field in the middle, would still compile and quietly give rows the wrong values. New fields
// belong at the end, with a default.
struct SettingRow {
  DWORD id;
  TextView name;
  // Many settings can share one source. JobMgr_Timeout, JobMgr_StartupDelay and JobMgr_ResumeDelay
  // all name JobManagerSource with defaults of 600, 1200 and 600, so a source id alone does not
  // say which setting is meant.
  DWORD source;
  // Left at kNone by rows that state no default, such as StreamDatePriv and HTTPProxy_HostName. A
  // row whose default is zero has to write the 0 out, as OBD does.
  DWORD default_value = kNone;
  // Set mainly by firewall rows that have a rule list to show, such as FWKeyLogger with
  // ShowKeyLoggerRules. Other rows write kNone here only to reach a later field.
  DWORD action = kNone;
  // Reached by position through the action: Optimize ends in "1, kNone, 5", which is default value
  // 1, no action, kind 5. Dropping the kNone would make 5 the action.
  DWORD ui_kind = kNone;
  // Off unless a row asks for it, so a new setting does not open itself to standard users by
  // omission. TAS_Blacklist_Prompt, TAS_WhitelistPrompt and TAS_Welcome turn it on, with two kNone
  // before the true. With one kNone too few, the true would convert to 1 and land in ui_kind.
  bool standard_user_write = false;
  // Names a different source for requests than the one the value comes from. Only APRebootRequired
  // sets it, and that row uses designated initializers so that it can skip the five fields
  // between.
  DWORD request_target = kNone;
};

// clang-format off
constexpr SettingRow kSettings[] = {
    {id::OBD, u"OBD", id::FirewallSource, 0},
    {id::APBlood, u"APBlood", id::AutoProtectSource, 2},
    {id::APSystemStart, u"APSystemStart", id::AutoProtectSource, 0},
    {id::APCache, u"APCache", id::AutoProtectSource, 1},
    {id::APRemovable, u"APRemovable", id::AutoProtectSource, 1},
    // It shows what the engine reports, and leaves a write to auto-protect, which does not take one.
    {.id = id::APRebootRequired, .name = u"APRebootRequired", .source = id::APRebootRequiredSource, .request_target = id::AutoProtectSource},
    {id::EmailTimeout, u"EmailTimeout", id::EmailTimeoutSource, 1},
    {id::EmailShowTray, u"EmailShowTray", id::EmailShowTraySource, 0},
    {id::EmailOutProgress, u"EmailOutProgress", id::EmailOutProgressSource, 0},
    {id::EmailUseOEH, u"EmailUseOEH", id::EmailSource, 1},
    {id::EmailOEHMode, u"EmailOEHMode", id::EmailOEHModeSource, 0},
    {id::FWAutoCreate, u"FWAutoCreate", id::FirewallSource, 1},
    {id::FWCompMon, u"FWCompMon", id::FirewallSource, 0, action::ShowComponentRules},
    {id::FWLaunchMon, u"FWLaunchMon", id::FirewallSource, 0, action::ShowLaunchRules},
    {id::Optimize, u"Optimize", id::OptimizeSource, 1, kNone, 5},
    {id::FW_SPI, u"FW_SPI", id::FirewallSource, 1},
    {id::ReputationScan_FSS, u"ReputationScan_FSS", id::ReputationScan_FSSSource},
    {id::HN_Port, u"HN_Port", id::HomeNetPortSource, 31077},
    {id::ShieldsAdv, u"ShieldsAdv", id::ShieldsSource, 1},
    {id::ReputationScan_QuickScan, u"ReputationScan_QuickScan", id::ReputationScan_QuickScanSource},
    {id::Scan_Compressed, u"Scan_Compressed", id::ScanOptionsSource, 1},
    {id::Scan_RootKit, u"Scan_RootKit", id::ScanOptionsSource, 1},
    {id::Scan_Cookies, u"Scan_Cookies", id::ScanOptionsSource, 2},
    {id::QorProtect, u"QorProtect", id::SelfProtectionSource, 1},
    {id::FWStealth, u"FWStealth", id::FirewallSource, 1},
    {id::FWUncommon, u"FWUncommon", id::FirewallSource, 0, action::ShowUncommonRules},
    {id::FWAdvanced, u"FWAdvanced", id::FirewallSource, 0},
    {id::FWCommandLine, u"FWCommandLine", id::FirewallSource, 0, action::ShowCommandLineRules},
    {id::FWWindowsMessage, u"FWWindowsMessage", id::FirewallSource, 0, action::ShowWindowMessageRules},
    {id::FWCodeInjection, u"FWCodeInjection", id::FirewallSource, 0, action::ShowCodeInjectionRules},
    {id::FWDirectAccess, u"FWDirectAccess", id::FirewallSource, 0, action::ShowDirectAccessRules},
    {id::FWActiveDesktop, u"FWActiveDesktop", id::FirewallSource, 0, action::ShowActiveDesktopRules},
    {id::SilentMode_FullScreenDetection, u"SilentMode_FullScreenDetection", id::SilentMode_FullScreenDetectionSource, 1},
    {id::StreamDatePriv, u"StreamDatePriv", id::DefinitionsSource},
    {id::HN_Welcome, u"HN_Welcome", id::HN_WelcomeSource, 0},
    {id::Scan_Idle, u"Scan_Idle", id::Scan_IdleSource, 7},
    {id::Scan_Remove_Compressed, u"Scan_Remove_Compressed", id::ScanOptionsSource, 0},
    {id::IDS_Alerts, u"IDS_Alerts", id::FirewallSource, 1},
    {id::TPC_Transparency, u"TPC_Transparency", id::TPC_TransparencySource},
    {id::Scanless_Profiles, u"Scanless_Profiles", id::TrustProfileSource, 1},
    {id::FWKeyLogger, u"FWKeyLogger", id::FirewallSource, 0, action::ShowKeyLoggerRules},
    {id::Scan_DecEx, u"Scan_DecEx", id::Scan_DecExSource, 1},
    {id::TPC_UI_Theme, u"TPC_UI_Theme", id::TPC_UI_ThemeSource, 0},
    {id::JobMgr_Timeout, u"JobMgr_Timeout", id::JobManagerSource, 600},
    {id::JobMgr_StartupDelay, u"JobMgr_StartupDelay", id::JobManagerSource, 1200},
    {id::InstallState, u"InstallState", id::InstallStateSource, 1},
    {id::ReportCard_Ready, u"ReportCard_Ready", id::ReportCard_ReadySource, 0},
    {id::FWCOMControl, u"FWCOMControl", id::FirewallSource, 0, action::ShowComControlRules},
    {id::SilentMode_ProgramRecordingDetection, u"SilentMode_ProgramRecordingDetection", id::SilentMode_ProgramRecordingDetectionSource, 1},
    {id::SilentMode_DiskBurnDetection, u"SilentMode_DiskBurnDetection", id::SilentMode_DiskBurnDetectionSource, 1},
    {id::DA_Notifications, u"DA_Notifications", id::DA_NotificationsSource, 1, kNone, 1},
    {id::DA_AlertLevel, u"DA_AlertLevel", id::DA_AlertLevelSource, 1, kNone, 1},
    {id::TAS, u"TAS", id::TASSource, 1, kNone, 8},
    {id::TAS_Blacklist_Prompt, u"TAS_Blacklist_Prompt", id::TAS_Blacklist_PromptSource, 2, kNone, kNone, true},
    {id::TAS_WhitelistPrompt, u"TAS_WhitelistPrompt", id::TAS_WhitelistPromptSource, 2, kNone, kNone, true},
    {id::TAS_WebQuery, u"TAS_WebQuery", id::TAS_WebQuerySource, 1},
    {id::TAS_Outlook, u"TAS_Outlook", id::TAS_OutlookSource, 1},
    {id::TAS_OutlookExpress, u"TAS_OutlookExpress", id::TAS_OutlookExpressSource, 1},
    {id::TAS_Contacts, u"TAS_Contacts", id::TAS_ContactsSource, 1},
    {id::TAS_WAB, u"TAS_WAB", id::TAS_WABSource, 1},
    {id::TAS_Optin, u"TAS_Optin", id::TAS_OptinSource, 1},
    {id::TAS_DontshowOptIn, u"TAS_DontshowOptIn", id::TAS_DontshowOptInSource, 0},
    {id::TAS_Welcome, u"TAS_Welcome", id::TAS_WelcomeSource, 1, kNone, kNone, true},
    {id::HTTPProxy_HostName, u"HTTPProxy_HostName", id::HTTPProxy_HostNameSource},
    {id::HTTPProxy_HostPort, u"HTTPProxy_HostPort", id::HTTPProxy_HostPortSource, 0},
    {id::HTTPProxy_AutoCfgURL, u"HTTPProxy_AutoCfgURL", id::HTTPProxy_AutoCfgURLSource},
    {id::HTTPProxy_UserName, u"HTTPProxy_UserName", id::HTTPProxy_UserNameSource},
    {id::HTTPProxy_Pwd, u"HTTPProxy_Pwd", id::HTTPProxy_PwdSource},
    {id::AllowNonAdmin, u"AllowNonAdmin", id::AllowNonAdminSource, 0},
    {id::ShieldsLowResponse, u"ShieldsLowResponse", id::ShieldsSource, 0},
    {id::ShieldsLowFbk, u"ShieldsLowFbk", id::ShieldsSource, 1},
    {id::HTTPProxyAutoCfgEnabled, u"HTTPProxyAutoCfgEnabled", id::HTTPProxyAutoCfgEnabledSource, 0},
    {id::HTTPProxyAutoDetectEnabled, u"HTTPProxyAutoDetectEnabled", id::HTTPProxyAutoDetectEnabledSource, 0},
    {id::HTTPProxyManualProxyEnabled, u"HTTPProxyManualProxyEnabled", id::HTTPProxyManualProxyEnabledSource, 0},
    {id::FWNATTraversal, u"FWNATTraversal", id::FirewallSource, 1},
    {id::ReportCardAutoDisplayEnabled, u"ReportCardAutoDisplayEnabled", id::ReportCardAutoDisplayEnabledSource, 1},
    {id::StartupMgr, u"StartupMgr", id::StartupMgrSource},
    {id::QW_TM_Update, u"QW_TM_Update", id::QW_TM_UpdateSource},
    {id::QW_GW_Update, u"QW_GW_Update", id::QW_GW_UpdateSource},
    {id::FamilyAccount, u"QW", id::QWSource},
    {id::Scan_Network_Drives, u"Scan_Network_Drives", id::Scan_Network_DrivesSource, 1, kNone, 0},
    {id::SmartDefinitions, u"SmartDefinitions", id::SmartDefinitionsSource, 0, kNone, 0},
    {id::BackupAccount, u"QW", id::QWSource},
    {id::HEVA_BPE_BlockNotify, u"HEVA_BPE_BlockNotify", id::HEVA_BPE_BlockNotifySource, 1},
    {id::PA_Enabled, u"PA_Enabled", id::PA_EnabledSource, 2, kNone, 5},
    {id::PA_ThresholdProfile, u"PA_ThresholdProfile", id::PA_ThresholdProfileSource, 2, kNone, 5},
    {id::PA_UserLowThresholdOnBattery, u"PA_UserLowThresholdOnBattery", id::PA_UserLowThresholdOnBatterySource, 1, kNone, 5},
    {id::WUPXEnabled, u"WUPX Enabled", id::WUPXEnabledSource, 1},
    {id::ReportCardFeatureEnabled, u"ReportCardFeatureEnabled", id::ReportCardFeatureEnabledSource, 1},
    {id::PA_Category_CPU, u"PA_Category_CPU", id::PA_Category_CPUSource, 1, kNone, 5},
    {id::PA_Category_Memory, u"PA_Category_Memory", id::PA_Category_MemorySource, 1, kNone, 5},
    {id::PA_Category_DiskIO, u"PA_Category_DiskIO", id::PA_Category_DiskIOSource, 1, kNone, 5},
    {id::PA_Category_Handles, u"PA_Category_Handles", id::PA_Category_HandlesSource, 0, kNone, 5},
    {id::JobMgr_ResumeDelay, u"JobMgr_ResumeDelay", id::JobManagerSource, 600},
    {id::BackgroundJobNotification, u"BackgroundJobNotification", id::BackgroundJobNotificationSource, 1},
};
// clang-format on

struct LinkRow {
  // The link's identity. A link row has neither name nor source, so this id and the action are all
  // that distinguish it.
  DWORD id;
  // May be kNone, as for OptionsPageLink, which gives only a ui_kind. Two links may also share an
  // action: on an all-in-one product ToolLink runs Command7, just as Command7Link does.
  DWORD action;
  DWORD ui_kind = kNone;  // Only described: what a link shows is its link_ui_kind.
  // On by default, the opposite of standard_user_write in a setting row. UiModuleLink turns it off
  // and must pass kNone for ui_kind first. Written as the third value, the false would convert to
  // 0, become the ui_kind and leave standard users allowed.
  bool standard_user_action = true;
};

// Links whose action is the same on every product and system. ToolLink is absent because its
// action is chosen at run time, which a constexpr table cannot hold; AddConditionalElements adds
// it.
constexpr LinkRow kLinks[] = {
    {id::NetworkMapLink, action::ShowNetworkMap},
    {id::MessageCenterLink, action::ShowMessageCenter},
    {id::MessagesBLink, action::ShowMessagesB},
    {id::MessagesALink, action::ShowMessagesA},
    {id::MessagesCLink, action::ShowMessagesC},
    {id::MessagesDLink, action::ShowMessagesD},
    {id::FirstBrandPageLink, action::OpenFirstBrandPage},
    {id::UiModuleLink, action::RunUiModule, kNone, false},
    {id::SecondBrandPageLink, action::OpenSecondBrandPage},
    {id::MainUiLink, action::ShowMainUi},
    {id::OptionsLink, action::ShowOptions, 0},
    {id::OptionsPageLink, kNone, 12},
    {id::ScanTaskLink, action::RunScanTask},
    {id::ScanlessLink, action::ShowScanless},
    {id::QuickScanLink, action::CommandQuickScan},
    {id::FullScanLink, action::CommandFullScan},
    {id::CommandListLink, action::CommandList},
    {id::Command7Link, action::Command7},
    {id::BackupLink, action::Launch50001},
    {id::Command5Link, action::Command5},
    {id::Command4Link, action::Command4},
    {id::Command2Link, action::Command2},
    {id::Command6Link, action::Command6},
    {id::Command3Link, action::Command3},
    {id::FixListLink, action::CommandListToFix},
    {id::ExtraPanelLink, action::ShowExtraPanel},
    {id::MessagesELink, action::ShowMessagesE},
};

// Holds what all table features have in common, so changing a constant here changes every row of
// kFeatures at once. A feature that must differ in one of them needs a new FeatureRow field or its
// own Add call.
void AddFeatureElement(const CatalogueBuilder& catalogue, const FeatureRow& row) {
  // The initializers are designated, so they must keep the order in which the parameter type
  // declares its members. Members left out keep their own defaults.
  catalogue.Add<ElementFeature>({.id = row.id,
                                 .name = Text(row.name),
                                 .source_id = row.source,
                                 .default_value = 1,
                                 .default_status = row.default_status,
                                 .ignore_permission = 1,
                                 .ui_kind = row.ui_kind});
}

// Passes each row field on unchanged, including the kNone values, so it is left to ElementSetting
// to interpret a missing default, action or request target. A field added to SettingRow has no
// effect until it is also copied here.
void AddSettingElement(const CatalogueBuilder& catalogue, const SettingRow& row) {
  // Sets no ignore_permission, unlike the feature helper, so a setting gets whatever the parameter
  // type has as its default for that.
  catalogue.Add<ElementSetting>({.id = row.id,
                                 .name = Text(row.name),
                                 .source_id = row.source,
                                 .default_value = row.default_value,
                                 .action_id = row.action,
                                 .ui_kind = row.ui_kind,
                                 .standard_user_write = row.standard_user_write,
                                 .request_target = row.request_target});
}

// Serves both the kLinks table and the ToolLink row that AddConditionalElements builds on the
// spot. That temporary row lives until the call returns, which is long enough because its fields
// are copied into the parameters here.
void AddLinkElement(const CatalogueBuilder& catalogue, const LinkRow& row) {
  catalogue.Add<ElementLink>({.id = row.id,
                              .action_id = row.action,
                              .ui_kind = row.ui_kind,
                              .standard_user_action = row.standard_user_action});
}

// clang-format off
void AddProtectionElements(const CatalogueBuilder& catalogue) {
  // The protection elements are written out one by one because each has its own class and the
  // parameters vary. APPortal, added further down, shares AutoProtectSource with this one.
  catalogue.Add<ElementAP>({.id = id::AP, .name = u"AP", .source_id = id::AutoProtectSource, .default_value = 1, .ignore_permission = 1});
  catalogue.Add<ElementSpywareAll>({.id = id::SpywareAll, .name = u"SpywareAll", .source_id = id::SpywareSource, .default_value = 1, .ignore_permission = 1});
  // Gives ignore_permission as 0, where its neighbours that mention it give 1. Keep the difference
  // when copying a line from here.
  catalogue.Add<ElementAutoUpdate>({.id = id::AQU, .name = u"AQU", .source_id = id::AQUSource, .default_value = 1, .ignore_permission = 0});
  catalogue.Add<ElementShields>({.id = id::Shields, .name = u"Shields", .source_id = id::ShieldsSource, .default_value = 1, .ignore_permission = 1});
  // States no default value. Its source is a foreign property that AddSources registers only when
  // the element directory names a module for it, so this element can be in the catalogue while
  // PhishingSource is not.
  catalogue.Add<ElementPhishing>({.id = id::Phishing, .name = u"Phishing", .source_id = id::PhishingSource, .ignore_permission = 1});
  // Shares IDSSource with the IDS row of kFeatures, so a change to that source concerns both
  // elements.
  catalogue.Add<ElementBrowserProtection>({.id = id::BrowserIE, .name = u"BrowserIE", .source_id = id::IDSSource, .default_value = 1, .ignore_permission = 1});
  // Takes nothing but an id. Name, source and defaults are not chosen here, so look in the class
  // for them.
  catalogue.Add<ElementHomeNetwork>({.id = id::HomeNetwork});
  catalogue.Add<ElementBootTimeProtection>({.id = id::BootTimeProtection, .name = u"Boot Time Protection", .source_id = id::BootTimeProtectionSource, .default_value = 1});
}

// These also need classes of their own. Several sit on a source that is a plain stored value in
// the back-end tables, for example IM on the value Enabled below IMConfig.
void AddForwardingElements(const CatalogueBuilder& catalogue) {
  catalogue.Add<ElementIM>({.id = id::IM, .name = u"IM", .source_id = id::IMSource, .default_value = 1, .ignore_permission = 1});
  catalogue.Add<ElementFWReset>({.id = id::FWReset, .name = u"FWReset", .source_id = id::FirewallSource});
  // SubmissionEnabled and QorQualConsent, the last line of this function, name the same source and
  // the same default of 1. They are two elements over one stored value, so their defaults should
  // be changed together.
  catalogue.Add<ElementSubmission>({.id = id::SubmissionEnabled, .name = u"SubmissionEnabled", .source_id = id::SubmissionEnabledSource, .default_value = 1});
  catalogue.Add<ElementLowRisk>({.id = id::Scan_LowRiskResponse, .name = u"Scan_LowRiskResponse", .source_id = id::Scan_LowRiskResponseSource, .default_value = 2});
  catalogue.Add<ElementStreamingUser>({.id = id::StreamingUser, .name = u"StreamingUser", .source_id = id::StreamingUserSource, .default_value = 1});
  // Registered twice, under PrivacyControl and PrivacyControl2, with the same class, name and
  // source. Only the id differs, so a lookup by name cannot tell them apart.
  catalogue.Add<ElementPrivacyControl>({.id = id::PrivacyControl, .name = u"PrivacyControl", .source_id = id::PrivacyControlSource});
  catalogue.Add<ElementPrivacyControl>({.id = id::PrivacyControl2, .name = u"PrivacyControl", .source_id = id::PrivacyControlSource});
  // Its source is a volatile value that begins at 0. The element also carries an action,
  // ShowDetails, which no other element in this function does.
  catalogue.Add<ElementFixWizard>({.id = id::FixWizard, .name = u"FixWizard", .source_id = id::FixWizardSource, .ignore_permission = 0, .action_id = action::ShowDetails});
  // The only element here with a bit mask. The value 16 has a single bit set, 1 shifted left by 4.
  catalogue.Add<ElementJob>({.id = id::StreamingJob, .name = u"StreamingJob", .source_id = id::StreamingJobSource, .default_value = 1, .bit_mask = 16});
  // The ui_kind depends on the product: 2 for a suite, 17 otherwise. The u suffixes matter, since
  // a signed value chosen at run time would be a narrowing conversion inside braces and would not
  // compile.
  catalogue.Add<ElementDownloadAdvisor>({.id = id::APPortal, .name = u"APPortal", .source_id = id::AutoProtectSource, .default_value = 1, .ignore_permission = 0, .ui_kind = IsSuiteProduct() ? 2u : 17u});
  catalogue.Add<ElementCloudScan>({.id = id::CloudScanEnabled, .name = u"CloudScanEanbled", .source_id = id::CloudScanEnabledSource, .default_value = 1});
  catalogue.Add<ElementScanThreads>({.id = id::Scan_ManualThreads, .name = u"Scan_ManualThreads", .source_id = id::Scan_ManualThreadsSource, .default_value = 0});
  catalogue.Add<ElementQualityConsent>({.id = id::QorQualConsent, .name = u"QorQualConsent", .source_id = id::SubmissionEnabledSource, .default_value = 1});
}
// clang-format on

// The rows that depend on the product or the machine.
void AddConditionalElements(const CatalogueBuilder& catalogue) {
  // The product is asked while the catalogue is being filled, and the answer is fixed into the
  // element. The ui_kind and the standard user's permission come from the LinkRow defaults.
  AddLinkElement(catalogue,
                 {id::ToolLink, IsAllInOneProduct() ? action::Command7 : action::RunTool});
  // Added on every system, but with a default of 2 where IsOsKind(0) holds and 1 elsewhere. It has
  // to stay above the version check, or older systems would lose the element.
  AddSettingElement(catalogue, {id::FWNetworkClass, u"FWNetworkClass", id::FirewallSource,
                                IsOsKind(0) ? 2u : 1u});
  // Everything below exists only from this system version on. A new row meant for all machines
  // must go above this line.
  if (!IsOsVersionAtLeast(1)) return;
  // Only the shown element depends on the version. AddSources registers MediaSharingSource and
  // WindowsDefenderSource on every system, so on an older one the sources exist with no element
  // here that names them.
  AddSettingElement(
      catalogue, {id::FWMediaSharingMonitor, u"FWMediaSharingMonitor", id::MediaSharingSource, 0});
  AddSettingElement(catalogue,
                    {id::WindowsDefender, u"WindowsDefender", id::WindowsDefenderSource, 0});
}

}  // namespace

// Adds each element once per call and keeps no state of its own; everything goes into the given
// catalogue. No step looks up what an earlier one added, and the sources are referred to by id
// alone.
void AddShownElements(const CatalogueBuilder& catalogue) {
  for (const FeatureRow& row : kFeatures) AddFeatureElement(catalogue, row);
  for (const SettingRow& row : kSettings) AddSettingElement(catalogue, row);
  for (const LinkRow& row : kLinks) AddLinkElement(catalogue, row);
  AddProtectionElements(catalogue);
  AddForwardingElements(catalogue);
  // The one step whose result can differ between machines in which elements exist, not just in
  // their parameters.
  AddConditionalElements(catalogue);
  // The last three have no source, name or default to state, so an id is enough. Statistics uses
  // ElementImpl directly instead of a class of its own.
  catalogue.Add<ElementProductLayout>({.id = id::ProductLayout});
  catalogue.Add<ElementOnlineAccount>({.id = id::OnlineAccount});
  catalogue.Add<ElementImpl>({.id = id::Statistics});
}

}  // namespace zv
