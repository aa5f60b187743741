// What the families of elements that the user interface shows have in common.
#pragma once

#include "platform/os/trace.h"
#include "sdk/zvDataPr/element_ids.h"
#include "src/engine/server_comm.h"

namespace zv {

// The DWORD of an item that may not have been found.
inline DWORD DwordOf(const Ref<DataEvent>& item, DWORD absent = kNone) {
  return item ? item->GetDword() : absent;
}

// Neither off nor unknown.
inline bool IsOn(const Ref<DataEvent>& item) {
  const DWORD value = DwordOf(item);
  return value != 0 && value != kNone;
}

class UserElement : public ElementImpl {
 public:
  using ElementImpl::ElementImpl;

 protected:
  // Follows "AllowNonAdmin", by which standard users get the permissions of the others.
  void BindStandardUserItem();
  bool StandardUsersAllowed() const { return DwordOf(standard_user_item_) == 1; }

  // The same permissions for both classes while standard users are allowed, else none for them.
  void SetPermissionsIfAllowed(const Permissions& permissions);

  // Creates and follows the element's own ignore-health child.
  void AddIgnoreHealthChild();
  const Ref<ElementImpl>& ignore_child() const { return ignore_child_; }
  const Ref<DataEvent>& ignore_item() const { return ignore_item_; }

  // key::IgnoreHealth := the child's value, when there is a child.
  void SetIgnoreHealth();

 private:
  Ref<DataEvent> standard_user_item_;
  Ref<ElementImpl> ignore_child_;
  Ref<DataEvent> ignore_item_;
};

}  // namespace zv
