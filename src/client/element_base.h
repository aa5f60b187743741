// The client's element for anything that the service serves. It keeps its data current from the
// service's pushes and carries out its actions, whose code is in actions/. Any thread may call.
#pragma once

#include "platform/kq/lock_order.h"
#include "platform/kq/subscription.h"
#include "sdk/suite/ui_modules.h"
#include "sdk/zvDataPr/connection.h"
#include "src/client/actions/action_call.h"
#include "src/client/element_data.h"
#include "src/client/statistics/stat_service_client.h"

namespace zv {

class ElementBase : public Extends<ElementData, IChangeCallback, IChangeSubscription> {
 public:
  // From the element's entry in the service's reply.
  explicit ElementBase(PropertyBag initial_data) : initial_data_(std::move(initial_data)) {}

  Result Initialize() override;

  // kServiceUnreachable, with the data, once the connection is lost.
  HRESULT GetData(PropertyBag& out) override;

  // Blocks its caller until the action is done, and holds no lock meanwhile.
  HRESULT ExecuteAction(DWORD type, PropertyBag* arguments, OptionalBag* out) override;

  // Between these two the connection holds the element. Once the second has returned, no push
  // reaches it.
  Result SubscribeToService() override;
  HRESULT UnsubscribeFromService() override;

  // Ends the element's own threads. The cache calls it at its shutdown, with no lock held, after
  // every element has been unsubscribed.
  virtual void Close() {}

 protected:
  // What a GetData that has handed out data answers: kServiceUnreachable once the connection is
  // lost, whatever else it would have said, since the data then follows the service no more.
  HRESULT UnlessLost(HRESULT handed_out) const { return lost_ ? kServiceUnreachable : handed_out; }

  // Takes the element's data, or with `pushed` a change notification. False leaves the data as it
  // was.
  virtual bool Load(const PropertyBag& bag, bool pushed, const DataLock& lock);

 private:
  void OnElementChanged(const PropertyBag& message, DWORD id) override;
  void Lost();

  // actions/execute_action.cpp
  static HRESULT DelegateAction(const ActionCall& call, DWORD target_id, DWORD type);
  HRESULT RequestFromService(IIpcConnection& connection, DWORD type, PropertyBag* arguments);
  HRESULT RunLocally(const ActionCall& call, DWORD type);
  HRESULT Launch(const ActionCall& call);
  void ReportActionError(DWORD type, HRESULT result);

  // actions/dispatcher.cpp
  HRESULT DispatchActionId(const ActionCall& call, DWORD action_id);
  static HRESULT LaunchElementOnDesktop(const ActionCall& call, DWORD target_id);

  // actions/antispam.cpp
  HRESULT TellAntispam(const PropertyBag& data);

  // actions/launchers.cpp
  static HRESULT LaunchProgram(const ActionCall& call, TextView program, TextView arguments);
  static HRESULT RunToolAction(const ActionCall& call);
  HRESULT ShowNetworkMap(const ActionCall& call);
  static HRESULT RunUiModuleAction(const ActionCall& call);
  static HRESULT RunScanTask(const ActionCall& call);
  static HRESULT ShowRulesPage(const ActionCall& call, IRulesUi::Page page,
                               const Guid& preferred_class);
  static HRESULT InvokeToggleObject(const ActionCall& call, bool on);

  // actions/web_link.cpp
  enum class LinkParameters { kNone, kLanguage, kAll };
  HRESULT OpenWebLink(TextView address, LinkParameters parameters);
  static HRESULT OpenBrandPage(const ActionCall& call, DWORD address_string);

  // actions/panels.cpp
  static HRESULT ShowMainUi(const ActionCall& call);
  static HRESULT ShowSharedPanel(const ActionCall& call, const Guid& panel, DWORD mode);
  static HRESULT ShowExtraPanel(const ActionCall& call);

  // actions/session_channels.cpp
  static HRESULT ShowMessageCenter(const ActionCall& call);
  static HRESULT ShowMessageCenterCategory(const ActionCall& call, const Guid& category);
  static HRESULT ShowOptions(const ActionCall& call);
  static HRESULT ShowScanless(const ActionCall& call);

  // actions/ui_commands.cpp; a command switch may be null.
  static HRESULT PostCommandSwitchEvent(const ActionCall& call, const char16_t* command_switch);
  static HRESULT PostScanSwitchCommand(const ActionCall& call, TextView scan_switch);
  static HRESULT PostUiCommandCode(const ActionCall& call, DWORD code);
  static HRESULT PostGivenUiCommand(const ActionCall& call);

  // statistics/statistics_action.cpp
  HRESULT ExecuteStatisticsAction(const ActionCall& call, DWORD action_id);
  HRESULT GetStatisticsClient(Ref<IStatServiceClient>& out);

  PropertyBag initial_data_;
  std::atomic<bool> lost_ = false;
  LeafMutex subscription_mutex_{"a client element's subscription"};
  Subscription<IIpcConnection, DWORD> subscription_;
  SharedRef<INetworkMap> network_map_;

  RankedMutex<LockRank::kStatisticsClient> statistics_mutex_{
      "a client element's statistics client"};
  Ref<IStatServiceClient> statistics_;
};

}  // namespace zv
