#include "src/client/statistics/stat_service2_element_helper.h"

#include <algorithm>
#include <sstream>

#include "platform/kq/error_event.h"
#include "platform/kq/error_report.h"
#include "platform/kq/result.h"
#include "platform/os/trace.h"
#include "sdk/suite/ui_requests.h"
#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/statistics_rows.h"
#include "src/client/statistics/categories.h"
#include "src/common/message_centre_query.h"
#include "src/common/mui_resource_loader.h"
#include "src/common/placeholder.h"

namespace zv {
namespace {

using statistics::Category;
using statistics::Record;
using statistics::Section;

constexpr DWORD kFirstTitleString = 60100;
constexpr Guid kRisksProvider = "{10607CDD-FBD0-4F26-8D01-888BE27DF76E}"_guid;

struct Counted {
  const Category* category;
  DWORD count;
  DWORD rank;
};

std::vector<Section> SectionsOf(ProductType product) {
  using enum Section;
  switch (product) {
    case ProductType::kAllInOne: return {kPcSecurity, kIdentity, kBackup, kTuneUp};
    case ProductType::kSuite: return {kComputer, kNetwork, kWeb};
    case ProductType::kAntiVirus: return {kComputer, kNetwork};
    default: return {};
  }
}

std::vector<Counted> SelectRecords(std::span<const Record> records, Section section) {
  std::vector<Counted> selection;
  for (const Category& category : statistics::AllCategories()) {
    const auto& place = IsAllInOneProduct() ? category.in_all_in_one : category.in_others;
    if (place.section != section) continue;
    const auto record = std::ranges::find(records, category.id, &Record::category);
    if (record != records.end()) {
      selection.push_back({&category, record->count, place.rank});
    } else {
      trace::Error("no statistics record for {}", category.id);
      RaiseFailure(E_INVALIDARG, ErrorFlags::kUrgent);
    }
  }
  return selection;
}

// What has happened comes before what has not.
bool CompareRecords(const Counted& a, const Counted& b) {
  return std::pair(a.count == 0, a.rank) < std::pair(b.count == 0, b.rank);
}

Guid ChooseRisksView() {
  for (const Guid& view : {ui::kResolvedRisksView, ui::kUnresolvedRisksView}) {
    const bool is_empty = MessageCentreQuery(kRisksProvider, view);
    if (!is_empty) return view;
  }
  trace::Warning("the message centre has none of the risks that were counted");
  return ui::kRecentHistoryView;
}

PropertyBag ActionOf(const Category& category) {
  PropertyBag action{{statistics_key::ActionFlags, 0u}};
  if (category.details == Category::Details::kScanless) {
    action.SetDword(statistics_key::ActionElement, id::ScanlessLink);
    return action;
  }
  const Guid view =
      category.details == Category::Details::kRisksView ? ChooseRisksView() : category.view;
  action.SetDword(statistics_key::ActionElement, id::MessageCenterLink);
  action.Set(statistics_key::ActionCommandLine,
             StringObject{Concat(u"/view ", GuidToString(view))});
  return action;
}

std::optional<Text> LoadText(DWORD id) {
  auto text = kqMUIResourceLoader::LoadString(id);
  if (!text) trace::Error("resource string {} is missing", id);
  return text;
}

HRESULT AddRow(ObjectList& rows, const Category& category, DWORD count) {
  const auto label = LoadText(category.label);
  if (!label) return E_FAIL;
  PropertyBag row{
      {statistics_key::Category, category.id},
      {statistics_key::Count, count},
      {statistics_key::Label, StringObject{SubstitutePlaceholder(*label, FormatInteger64(count))}}};
  if (count != 0 && category.details != Category::Details::kNone) {
    row.Set(statistics_key::Action, ActionOf(category));
  }
  rows.emplace_back(std::move(row));
  return S_OK;
}

HRESULT BuildRows(std::span<const Record> records, Section section, ObjectList& rows) {
  std::vector<Counted> selection = SelectRecords(records, section);
  std::ranges::sort(selection, CompareRecords);
  for (const Counted& counted : selection) {
    ZV_RETURN_IF_FAILED(AddRow(rows, *counted.category, counted.count));
  }
  return S_OK;
}

HRESULT AddSection(std::span<const Record> records, Section section, ObjectList& sections) {
  const auto type = static_cast<DWORD>(section);
  const auto title = LoadText(kFirstTitleString + type);
  if (!title) return E_FAIL;
  ObjectList rows;
  ZV_RETURN_IF_FAILED(BuildRows(records, section, rows));
  sections.emplace_back(PropertyBag{{statistics_key::SectionType, type},
                                    {statistics_key::Title, StringObject{*title}},
                                    {statistics_key::Rows, std::move(rows)}});
  return S_OK;
}

}  // namespace

HRESULT StatService2ElementHelper::FillSections(std::span<const Record> records, ObjectList& out) {
  return Guarded(E_FAIL, [&] {
    ObjectList sections;
    for (const Section section : SectionsOf(EnsureProductInfo().type)) {
      ZV_RETURN_IF_FAILED(AddSection(records, section, sections));
    }
    if (sections.empty()) return E_UNEXPECTED;
    out = std::move(sections);
    return S_OK;
  });
}

// A wide stream, since a separator such as the narrow no-break space is more than one byte.
Text FormatInteger64(std::int64_t value, const std::locale& locale) {
  std::wostringstream stream;
  stream.imbue(locale);
  stream << value;
  return {stream.view().begin(), stream.view().end()};
}

}  // namespace zv
