/*
 * Asks the message centre for the bare number of messages of one provider and view, and turns the
 * number into a yes or no. CountMessages creates the centre from its module, prepares it, runs a
 * count-only query and reads the count from the list that comes back.
 */
#include "src/common/message_centre_query.h"

#include "platform/kq/error_event.h"
#include "platform/kq/error_report.h"
#include "platform/kq/result.h"
#include "platform/os/trace.h"
#include "sdk/suite/message_centre.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

HRESULT CountMessages(const Guid& provider, const Guid& view, DWORD& count) {
  Ref<IMessageCentre> centre;
  const Result created = CreateObjectFromModule(ModuleFolder::kInstallation, kMessageCentreModule,
                                                kMessageCentreClass, centre);
  if (!centre) {
    // A creation that succeeds without giving an object counts as E_POINTER. Running out of memory
    // is returned without raising an error event.
    const HRESULT failure = Failed(created) ? HResultBitsOf(created) : E_POINTER;
    if (failure != HResultBitsOf(rc::kOutOfMemory)) RaiseFailure(failure, ErrorFlags::kUrgent);
    return failure;
  }
  ZV_RETURN_IF_FAILED(centre->Prepare());

  const PropertyBag query{{IMessageCentre::kProviderKey, provider},
                          {IMessageCentre::kViewKey, view},
                          {IMessageCentre::kCountOnlyKey, true}};
  Ref<IMessageList> messages;
  ZV_RETURN_IF_FAILED(centre->RunQuery(query, messages));
  if (!messages) {
    RaiseFailure(E_POINTER, ErrorFlags::kUrgent);
    return E_POINTER;
  }
  count = messages->GetCount();
  return S_OK;
}

}  // namespace

bool MessageCentreQuery(const Guid& provider, const Guid& view) {
  // Written only by the last step of a query, so it is still 0 after a failure at an earlier one.
  DWORD count = 0;
  const HRESULT asked =
      Guarded(E_OUTOFMEMORY, [&] { return CountMessages(provider, view, count); });
  if (Failed(asked)) trace::Error("cannot count view {}: {}", view, trace::Code{asked});
  return count == 0;
}

}  // namespace zv
