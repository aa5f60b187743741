// What each action id does.
#include <algorithm>

#include "sdk/suite/foreign_elements.h"
#include "sdk/suite/ui_requests.h"
#include "sdk/zvDataPr/keys.h"
#include "src/client/element_base.h"

namespace zv {
namespace {

// Brand strings that hold an address.
constexpr DWORD kFirstBrandPage = 5001;
constexpr DWORD kSecondBrandPage = 5002;

// The handler is a plain function pointer with one signature for every action. That works because
// Run keeps its fixed arguments as template arguments: each combination is a function of its own,
// with nothing to store in the row.
struct Row {
  DWORD action_id;
  HRESULT (*handler)(ElementBase& element, const ActionCall& call);
};

// A handler: one of the element's operations, with its arguments after the call fixed.
template <auto kOperation, auto... kArguments>
HRESULT Run(ElementBase& element, const ActionCall& call) {
  // Operations that use the element's state are passed as member pointers, such as
  // &ElementBase::ShowNetworkMap, which needs network_map_. The rest are called without an
  // element. The test has to be made at compile time, because the branch for the other kind would
  // not compile.
  if constexpr (std::is_member_function_pointer_v<decltype(kOperation)>) {
    return (element.*kOperation)(call, kArguments...);
  } else {
    // Run<PostUiCommandCode, 2>, for example, ends up here as PostUiCommandCode(call, 2).
    return kOperation(call, kArguments...);
  }
}

}  // namespace

// RunLocally comes here with the number it found in the element's data. An id without a row gives
// E_NOTIMPL, which ExecuteAction then traces and raises as an error event like any other local
// failure.
HRESULT ElementBase::DispatchActionId(const ActionCall& call, DWORD action_id) {
  using Page = IRulesUi::Page;
  // A new action needs a row here, with an id that no other row has, since the search takes the
  // first match. Several ids may share a handler, as CommandList and CommandListToFix do. Fixed
  // arguments must be constants fit for a template: a string literal is not, so the scan switches
  // are named constants. The nullptr of SwitchDefault makes an event without a switch.
  static constexpr Row kRows[] = {
      {action::SwitchQuickScan, Run<PostCommandSwitchEvent, ui::kQuickScanSwitch>},
      {action::SwitchFullScan, Run<PostCommandSwitchEvent, ui::kFullScanSwitch>},
      {action::SwitchDefault, Run<PostCommandSwitchEvent, nullptr>},

      {action::CommandQuickScan, Run<PostScanSwitchCommand, ui::kQuickScanSwitch>},
      {action::CommandFullScan, Run<PostScanSwitchCommand, ui::kFullScanSwitch>},
      {action::Command2, Run<PostUiCommandCode, 2>},
      {action::Command3, Run<PostUiCommandCode, 3>},
      {action::Command4, Run<PostUiCommandCode, 4>},
      {action::Command5, Run<PostUiCommandCode, 5>},
      {action::Command6, Run<PostUiCommandCode, 6>},
      {action::Command7, Run<PostUiCommandCode, 7>},
      {action::CommandList, Run<PostGivenUiCommand>},
      {action::CommandListToFix, Run<PostGivenUiCommand>},

      {action::ShowMessageCenter, Run<ShowMessageCenter>},
      {action::ShowMessagesA, Run<ShowMessageCenterCategory, ui::kQuarantineView>},
      {action::ShowMessagesB, Run<ShowMessageCenterCategory, ui::kQuarantineView>},
      {action::ShowMessagesC, Run<ShowMessageCenterCategory, ui::kUnresolvedRisksView>},
      {action::ShowMessagesD, Run<ShowMessageCenterCategory, ui::kResolvedRisksView>},
      {action::ShowMessagesE, Run<ShowMessageCenterCategory, ui::kPerformanceView>},
      {action::ShowOptions, Run<ShowOptions>},
      {action::ShowScanless, Run<ShowScanless>},

      {action::ShowMainUi, Run<ShowMainUi>},
      {action::ShowDetails, Run<ShowSharedPanel, ui::kDetailsPanel, ui::kDefaultPanelMode>},
      {action::ShowFixPanel, Run<ShowSharedPanel, ui::kFixPanel, ui::kModalPanelMode>},
      {action::ShowExtraPanel, Run<ShowExtraPanel>},

      {action::OpenFirstBrandPage, Run<OpenBrandPage, kFirstBrandPage>},
      {action::OpenSecondBrandPage, Run<OpenBrandPage, kSecondBrandPage>},

      {action::RunTool, Run<RunToolAction>},
      {action::ShowNetworkMap, Run<&ElementBase::ShowNetworkMap>},
      {action::RunUiModule, Run<RunUiModuleAction>},
      {action::RunScanTask, Run<RunScanTask>},
      {action::ToggleOn, Run<InvokeToggleObject, true>},
      {action::ToggleOff, Run<InvokeToggleObject, false>},

      {action::ShowUncommonRules, Run<ShowRulesPage, Page::kComponents, kUncommonRulesClass>},
      {action::ShowComponentRules, Run<ShowRulesPage, Page::kComponents, kRulesClass>},
      {action::ShowLaunchRules, Run<ShowRulesPage, Page::kLaunches, kRulesClass>},
      {action::ShowCommandLineRules, Run<ShowRulesPage, Page::kCommandLine, kRulesClass>},
      {action::ShowCodeInjectionRules, Run<ShowRulesPage, Page::kCodeInjection, kRulesClass>},
      {action::ShowWindowMessageRules, Run<ShowRulesPage, Page::kWindowMessages, kRulesClass>},
      {action::ShowDirectAccessRules, Run<ShowRulesPage, Page::kDirectAccess, kRulesClass>},
      {action::ShowActiveDesktopRules, Run<ShowRulesPage, Page::kActiveDesktop, kRulesClass>},
      {action::ShowKeyLoggerRules, Run<ShowRulesPage, Page::kKeyLoggers, kRulesClass>},
      {action::ShowComControlRules, Run<ShowRulesPage, Page::kComControl, kRulesClass>},

      {action::Launch50001, Run<DelegateAction, foreign::RunBackup, op::Launch>},
      {action::Launch50002, Run<LaunchElementOnDesktop, foreign::SetUpBackup>},
      {action::Launch50004, Run<LaunchElementOnDesktop, foreign::BuyStorage>},
  };
  // The search yields the end of the table for an unknown id, so the row may be read only after
  // that comparison.
  const Row* row = std::ranges::find(kRows, action_id, &Row::action_id);
  return row == std::end(kRows) ? E_NOTIMPL : row->handler(*this, call);
}

// Unlike a row that runs DelegateAction directly, this one replaces the parent window the caller
// gave, so that the target's window does not depend on the caller's.
HRESULT ElementBase::LaunchElementOnDesktop(const ActionCall& call, DWORD target_id) {
  // DelegateAction hands this same bag to the target, so the window must be set first, and the
  // caller finds it changed afterwards. Without a bag there is nothing to set, and GetParentWindow
  // falls back to the desktop anyway.
  if (call.arguments) call.arguments->Set(action::argument::ParentWindow, kDesktopWindow);
  return DelegateAction(call, target_id, op::Launch);
}

}  // namespace zv
