#include "src/client/statistics/categories.h"

#include "sdk/suite/ui_requests.h"

namespace zv::statistics {
namespace {

using enum Section;
using Details = Category::Details;

constexpr Period k30Days = std::chrono::days(30);
constexpr Place kNowhere{kNoSection, 0};

constexpr Guid kScanResultsView = "{5AA6440C-BE86-4382-AF4B-78B8DCBC2E0B}"_guid;
constexpr Guid kIntrusionsView = "{B9474F06-C220-4849-9121-D17509105760}"_guid;
constexpr Guid kEmailView = "{7EB1F7F0-37B4-41C5-8C6F-282DE83C3601}"_guid;
constexpr Guid kFirewallView = "{F9E65DBC-CFDF-44BF-830C-28B9BB0E3267}"_guid;
constexpr Guid kNetworksView = "{822B264C-20C5-41C0-8403-46D4DB5039CE}"_guid;
constexpr Guid kDownloadsView = "{718D3ED6-272D-4577-939F-1D23F62B1879}"_guid;
constexpr Guid kSpamView = "{0B220E70-5457-439C-8E0A-EB9E3C9CAF4C}"_guid;
constexpr Guid kBackupView = "{EC4A06A7-30CA-4FA7-9E8C-A2371748C248}"_guid;
constexpr Guid kCleanUpView = "{794F8F5A-7F66-40AC-892C-D573A40DA488}"_guid;
constexpr Guid kDiskView = "{FABC78A8-D25B-4272-BFC4-EC5CC369265B}"_guid;

// Each product has the categories of the smaller ones, and then its own.
constexpr std::size_t kAntiVirusCategories = 10;
constexpr std::size_t kSuiteCategories = 21;

// clang-format off
constexpr Category kCategories[] = {
    {"{AC4EA9BD-5075-45F3-853B-C9594BD6DFF6}"_guid, k30Days, 60107, {kPcSecurity, 1}, {kComputer, 1}, Details::kRisksView},
    {"{0C4A627A-E554-495C-BAC1-6C780DAD29A2}"_guid, k30Days, 60109, {kPcSecurity, 12}, {kComputer, 3}},
    {"{0794EACC-CA18-4C05-94FE-A44325E781E0}"_guid, k30Days, 60110, {kPcSecurity, 9}, {kComputer, 7}, Details::kView, ui::kQuarantineView},
    {"{FEF05A0B-36CA-4D6B-BDE8-9FA6CEF48682}"_guid, k30Days, 60112, {kPcSecurity, 10}, {kComputer, 5}, Details::kView, kScanResultsView},
    {"{25E9131A-3D16-4C5D-BAEE-FFA72D8D14F3}"_guid, k30Days, 60113, {kPcSecurity, 11}, {kComputer, 6}, Details::kView, kScanResultsView},
    {"{84330C1B-A7C6-4F21-9EA7-E9C4E83CDEBD}"_guid, k30Days, 60114, {kPcSecurity, 2}, {kNetwork, 1}, Details::kView, kIntrusionsView},
    {"{C0487734-F93C-4784-ACD9-177AEF9A5AD8}"_guid, k30Days, 60122, {kPcSecurity, 16}, {kNetwork, 9}, Details::kView, kEmailView},
    {"{3147DA16-9DA0-4D25-9CAF-C4AB25B64417}"_guid, kAllTime, 60108, {kPcSecurity, 6}, {kComputer, 2}},
    {"{24B83842-0F08-448D-B434-CE62A6D6DD3B}"_guid, kAllTime, 60111, {kPcSecurity, 7}, {kComputer, 4}, Details::kScanless},
    {"{5D49BF6F-5308-4E0B-BF89-4E2EED5A0FFF}"_guid, kAllTime, 60115, {kPcSecurity, 8}, {kNetwork, 4}},
    {"{DDA4E450-AB74-4A21-8CBE-E057D11C38A8}"_guid, k30Days, 60117, {kPcSecurity, 15}, {kNetwork, 7}, Details::kView, kFirewallView},
    {"{D6A57E10-3E6D-4712-B85A-9520DD55A8E1}"_guid, k30Days, 60116, {kPcSecurity, 4}, {kNetwork, 3}, Details::kView, kFirewallView},
    {"{5E7B850F-A501-4BCE-8E27-98F099D1EC8E}"_guid, k30Days, 60118, {kPcSecurity, 13}, {kNetwork, 6}, Details::kView, kNetworksView},
    {"{DE1A99B0-C4D3-41F2-991C-BE57EAA678BC}"_guid, k30Days, 60119, {kPcSecurity, 14}, {kNetwork, 5}, Details::kView, kDownloadsView},
    {"{0DFFCE32-E352-4E54-8FCA-B062D0726FC1}"_guid, k30Days, 60120, {kPcSecurity, 3}, {kNetwork, 2}, Details::kView, ui::kRecentHistoryView},
    {"{17767757-BEAA-4F06-B8C3-4187059A2792}"_guid, k30Days, 60121, {kPcSecurity, 5}, {kNetwork, 8}, Details::kView, kSpamView},
    {"{8A048601-9936-4BD0-9C41-71F9CB22E246}"_guid, k30Days, 60123, {kIdentity, 1}, {kWeb, 1}},
    {"{D107EE9F-F1EA-4F73-9CCC-E441D9D0B2DC}"_guid, k30Days, 60124, {kIdentity, 3}, {kWeb, 3}},
    {"{8F57E4F9-17E4-4609-9165-1098C9A1EC6F}"_guid, kAllTime, 60125, {kIdentity, 4}, {kWeb, 4}},
    {"{C7BFF38A-8C6E-4BA9-B387-0ABEA757F2A2}"_guid, kAllTime, 60126, {kIdentity, 5}, {kWeb, 5}},
    {"{FD3CAB3E-3028-465D-A340-D4095DBB55E8}"_guid, k30Days, 60131, {kIdentity, 2}, {kWeb, 2}},
    {"{522F5B6B-33AD-4BB8-99F5-2A558B3D1E70}"_guid, kAllTime, 60127, {kBackup, 1}, kNowhere, Details::kView, kBackupView},
    {"{E3B2195D-E038-4DBA-8517-6C9F16A57B93}"_guid, kAllTime, 60127, {kBackup, 2}, kNowhere, Details::kView, kBackupView},
    {"{3D12E415-DEB4-4E57-8D53-29E7D7A89A3F}"_guid, kAllTime, 60128, {kTuneUp, 1}, kNowhere, Details::kView, kCleanUpView},
    {"{09C8C1DE-8129-4432-A490-DCBE09C2E1A3}"_guid, kAllTime, 60129, {kTuneUp, 2}, kNowhere, Details::kView, kDiskView},
    {"{75F5CC42-8B3B-4BF3-AF14-F921FD4B209E}"_guid, kAllTime, 60130, {kTuneUp, 3}, kNowhere, Details::kView, kCleanUpView},
};
// clang-format on

}  // namespace

std::span<const Category> CategoriesOf(ProductType product) {
  switch (product) {
    case ProductType::kAntiVirus: return {kCategories, kAntiVirusCategories};
    case ProductType::kSuite: return {kCategories, kSuiteCategories};
    default: return kCategories;
  }
}

std::span<const Category> AllCategories() { return kCategories; }

}  // namespace zv::statistics
