// The actions that start a program, or run an object of a sibling module in this process.
#include "platform/kq/error_event.h"
#include "platform/kq/result.h"
#include "platform/os/event_handle.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "sdk/suite/message_dialog.h"
#include "src/client/element_base.h"
#include "src/common/bag_text.h"
#include "src/common/module_loader.h"
#include "src/common/siblings.h"
#include "src/common/zv_version.h"

namespace zv {
namespace {

constexpr TextView kScanTaskErrorCode = u"3014";
constexpr DWORD kScanTaskErrorSubCode = 600;
constexpr TextView kScanTaskComponent = u"{F4039EFB-4F76-4422-A3C1-DDECF3DC8BBD}";

// Succeeds only with an object.
template <class Interface>
HRESULT CreateUiObject(TextView module, const Guid& clsid, Ref<Interface>& out) {
  const Result created = CreateObjectFromModule(ModuleFolder::kInstallation, module, clsid, out);
  if (Succeeded(created) && out) return S_OK;
  trace::Error("no object {} in {}: {}", clsid, module, trace::Code{created});
  return Failed(created) ? ResultToHResultNoTrace(created) : E_POINTER;
}

// Without a StopWaiting argument the wait lasts until the tool ends. With one that names an event,
// whichever comes first ends it. A number that names no handle means no wait at all.
void WaitForTool(const os::Process& tool, const ActionCall& call) {
  const auto number = call.Argument<std::uint64_t>(action::argument::StopWaiting);
  if (const auto stop = number ? os::EventHandle::Find(*number) : nullptr) {
    // When the stop event comes first, the tool is left running; only the wait is over.
    os::WaitAny({&tool.ended(), stop.get()});
  } else if (number) {
    trace::Warning("not waiting for the tool: {} is no handle", *number);
  } else {
    tool.ended().Wait();
  }
}

HRESULT LoadAndRunScanTask(const ActionCall& call) {
  // The loader is declared first so that the task, destroyed in reverse order, is released while
  // its module is still held.
  VerifiedModuleLoader module;
  Ref<IScanTask> task;
  if (Failed(LoadModuleFromInstallDir(module, kScanTaskModule)) ||
      Failed(module.CreateObject(kScanTaskClass, task))) {
    // Loading errors are flattened to E_FAIL. An E_ABORT from this function can thus come only
    // from the task's own Run, which RunScanTask relies on when it reads that code as a cancel.
    return E_FAIL;
  }
  return task ? task->Run(call.GetParentWindow(), call.arguments) : E_POINTER;
}

}  // namespace

HRESULT ElementBase::LaunchProgram(const ActionCall& call, TextView program, TextView arguments) {
  // A bare name means the current folder, not a search of PATH.
  const Text path = FileName(program) == program ? AppendPath(u".", program) : Text(program);
  os::Process process;
  const HRESULT started = process.Start({path, os::SplitCommandLine(arguments)});
  if (Failed(started)) {
    trace::Error("cannot start {}: {}", program, trace::Code{started});
    // The system's code goes to the trace only; the caller learns just that the start failed.
    return E_FAIL;
  }
  // S_OK means that the program was started. Its exit code is not read, even after a wait.
  if (call.WantsToWait()) process.ended().Wait();
  return S_OK;
}

HRESULT ElementBase::RunToolAction(const ActionCall& call) {
  Ref<IToolUi> tool;
  // The bag is required here, although it is read only for the waiting, and is checked before the
  // module is loaded.
  if (!call.arguments || Failed(CreateUiObject(kToolModule, kToolClass, tool))) return E_FAIL;
  os::Process process;
  const HRESULT result = tool->Run(call.GetParentWindow(), IToolUi::kInteractive, process);
  // The tool may succeed without filling in a process, and then there is nothing to wait for.
  if (Succeeded(result) && process && call.WantsToWait()) WaitForTool(process, call);
  return result;
}

HRESULT ElementBase::ShowNetworkMap(const ActionCall& call) {
  // The element keeps the map after the first call, so later calls show the same object with a new
  // subject. The local reference keeps it alive during Show.
  Ref<INetworkMap> map = network_map_.Load();
  if (!map) {
    // A failure leaves network_map_ empty, and the next call tries again.
    ZV_RETURN_IF_FAILED(CreateUiObject(kNetworkMapModule, kNetworkMapClass, map));
    network_map_.Store(map);
  }
  const auto subject =
      call.arguments ? GetStringItem(*call.arguments, action::argument::Subject) : std::nullopt;
  return map->Show(subject.value_or(u""));
}

HRESULT ElementBase::RunUiModuleAction(const ActionCall& call) {
  Ref<IUiModule> module;
  ZV_RETURN_IF_FAILED(CreateUiObject(kUiModule, kUiModuleClass, module));
  return module->Run(call.GetParentWindow(), IUiModule::kInteractive, 0);
}

HRESULT ElementBase::RunScanTask(const ActionCall& call) {
  const HRESULT result = LoadAndRunScanTask(call);
  if (result == E_ABORT) return S_OK;  // The user has cancelled.
  if (Failed(result)) {
    // The event carries the result of the task, while the caller gets the same code back. A cancel
    // has returned before this point and raises nothing.
    RaiseErrorEvent({kScanTaskErrorCode, kScanTaskErrorSubCode, result, ErrorFlags::kUrgent,
                     kScanTaskComponent});
  }
  return result;
}

HRESULT ElementBase::ShowRulesPage(const ActionCall& call, IRulesUi::Page page,
                                   const Guid& preferred_class) {
  Ref<IRulesUi> rules;
  HRESULT created = CreateUiObject(kRulesModule, preferred_class, rules);
  // A preferred class that cannot be created gives way to the common one. When both are the same,
  // a second try would only repeat the first, so it is skipped.
  if (Failed(created) && preferred_class != kRulesClass) {
    created = CreateUiObject(kRulesModule, kRulesClass, rules);
  }
  if (Failed(created)) return E_FAIL;
  rules->Show(call.GetParentWindow(), GetBrandName(), GetBrandName(), GetBrandResources(),
              IMessageDialog::kBrandIcon, page);
  // The outcome is held by the object, so it has to be asked for after Show.
  return rules->GetResult();
}

HRESULT ElementBase::InvokeToggleObject(const ActionCall& call, bool on) {
  Ref<IToggle> toggle;
  if (Failed(GetComponentRegistry().CreateInstance(kToggleComponent, toggle))) return E_FAIL;
  if (!toggle) return E_POINTER;
  // Without a given window the active one is used here, not the desktop as in GetParentWindow, and
  // a given window keeps its whole number.
  return toggle->Toggle(call.GivenWindow().value_or(os::ActiveWindow()), on, 0);
}

}  // namespace zv
