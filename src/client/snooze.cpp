#include "src/client/snooze.h"

#include <algorithm>

#include "platform/kq/error_report.h"
#include "platform/os/text.h"
#include "src/client/actions/qor_help_launcher.h"
#include "src/client/snooze_features.h"
#include "src/common/mui_resource_loader.h"
#include "src/common/siblings.h"
#include "src/common/zv_version.h"

namespace zv {
namespace {

constexpr DWORD kNoteString = 11101;
constexpr DWORD kTitleString = 11102;
constexpr DWORD kButtonString = 11103;
constexpr DWORD kSeveralFeaturesString = 11105;
constexpr DWORD kLabelString = 11106;
constexpr DWORD kBlockedTrafficNoteString = 11219;

struct Choice {
  DWORD string;
  SnoozeTime time;
};

constexpr Choice kUsualChoices[] = {
    {11205, 15}, {11206, 60}, {11207, 300}, {11208, kUntilRestart}, {11209, kForever}};
constexpr Choice kModeChoices[] = {
    {11206, 60}, {11214, 120}, {11222, 240}, {11223, 360}, {11231, 1440}};

// Silent mode and gamer mode have a dialog of their own when they are asked for alone.
struct ModeTexts {
  DWORD id;
  DWORD title_string;
  DWORD text_string;
};

constexpr ModeTexts kModes[] = {{id::SilentModeManual, 32041, 32042},
                                {id::GamerModeManual, 33105, 33106}};

const ModeTexts* ModeOf(std::span<const DWORD> ids) {
  const auto* mode = std::ranges::find(kModes, ids.front(), &ModeTexts::id);
  return ids.size() == 1 && mode != std::end(kModes) ? mode : nullptr;
}

std::span<const Choice> ChoicesFor(std::span<const DWORD> ids) {
  if (ModeOf(ids)) return kModeChoices;
  const bool must_end = ids.size() == 1 && ids.front() == id::OBD;
  return std::span(kUsualChoices).first(std::size(kUsualChoices) - must_end);
}

Text String(DWORD id) { return kqMUIResourceLoader::LoadString(id).value_or(u""); }

void DescribeMode(IMessageDialog& dialog, const ModeTexts& mode) {
  dialog.SetCaptionId(kqMUIResourceLoader::Get(), mode.title_string);
  dialog.SetHeadingId(kqMUIResourceLoader::Get(), mode.title_string);
  dialog.SetStyle(IMessageDialog::Style::kPlain);
  dialog.SetText(String(mode.text_string));
}

void DescribeFeatures(IMessageDialog& dialog, DWORD first_id,
                      std::span<const SnoozeEntry* const> listed) {
  const ResourceFile* strings = kqMUIResourceLoader::Get();
  dialog.SetCaptionId(strings, kTitleString);
  dialog.SetNoteId(strings, kNoteString);
  dialog.SetHeadingId(strings, kTitleString);
  dialog.SetStyle(IMessageDialog::Style::kWarning);

  Text text;
  if (first_id == id::OBD) {
    dialog.SetNoteId(strings, kBlockedTrafficNoteString);
  } else if (listed.size() > 1) {
    text = String(kSeveralFeaturesString);
  } else if (const SnoozeEntry* first = FindSnoozeEntry(first_id)) {
    text = String(first->text_string);
  }
  for (const SnoozeEntry* entry : listed) {
    text += Concat(u"<br>&nbsp;&nbsp;&nbsp;- ", String(entry->name_string));
  }
  dialog.SetText(text);
}

}  // namespace

HRESULT Snooze::SnoozeFeatures(WindowHandle parent, const DWORD* ids, DWORD count,
                               const std::int32_t* new_values) {
  if (!ids || count == 0 || !new_values) return E_INVALIDARG;
  return Guarded(E_OUTOFMEMORY, [&] {
    return AskAndArm(parent, {ids, count}, {new_values, count});
  });
}

HRESULT Snooze::SnoozeFeaturesNoValues(WindowHandle parent, const DWORD* ids, DWORD count) {
  if (!ids) return E_INVALIDARG;
  return Guarded(E_OUTOFMEMORY, [&] {
    std::vector<std::int32_t> values(count);
    std::ranges::transform(std::span(ids, count), values.begin(), SnoozedValueOf);
    return SnoozeFeatures(parent, ids, count, values.data());
  });
}

HRESULT Snooze::AskAndArm(WindowHandle parent, std::span<const DWORD> ids,
                          std::span<const std::int32_t> new_values) {
  std::vector<const SnoozeEntry*> listed;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const SnoozeEntry* entry = FindSnoozeEntry(ids[i]);
    if (entry && new_values[i] != 1 - SnoozedValueOf(ids[i])) listed.push_back(entry);
  }
  if (listed.empty()) {
    CancelRestoreJobs(ids);
    return S_OK;
  }
  help_topic_ = listed.back()->help_topic;

  const auto dialog = GetHostComponent<IMessageDialog>(kMessageDialogClass);
  if (!dialog) return E_FAIL;
  const ResourceFile* strings = kqMUIResourceLoader::Get();
  dialog->SetIcon(GetBrandResources(), IMessageDialog::kBrandIcon);
  dialog->SetButtonTextId(strings, kButtonString);
  dialog->SetLabelId(strings, kLabelString);
  if (const ModeTexts* mode = ModeOf(ids)) {
    DescribeMode(*dialog, *mode);
  } else {
    DescribeFeatures(*dialog, ids.front(), listed);
  }
  dialog->SetCallback(this);
  dialog->SetButtons(IMessageDialog::LeftButtons::kHelp, IMessageDialog::RightButtons::kOkCancel);
  const std::span<const Choice> choices = ChoicesFor(ids);
  for (const Choice& choice : choices) dialog->AddChoice(strings, choice.string);
  dialog->SelectChoice(0);

  const auto chosen = static_cast<std::size_t>(dialog->ShowModal(parent));
  if (dialog->WasCancelled()) return S_FALSE;
  const SnoozeTime time = chosen < choices.size() ? choices[chosen].time : kForever;
  return ArmRestoreJobs(ids, new_values, time);
}

bool Snooze::OnDialogCommand(WindowHandle dialog, DWORD command) {
  if (command == kHelpCommand) QorHelpLauncher().ShowHelp(dialog, static_cast<int>(help_topic_));
  return true;
}

}  // namespace zv
