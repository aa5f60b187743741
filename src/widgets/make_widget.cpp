#include "src/widgets/make_widget.h"

#include "sdk/zvDataPr/element_ids.h"
#include "src/widgets/qw_element_accounts.h"
#include "src/widgets/qw_element_tessan_account.h"

namespace zv {

Ref<ElementBase> MakeWidget(DWORD id, const PropertyBag& data, PathTokens& tokens) {
  switch (id) {
    case id::QW_TM_Update:
      return MakeRef<QW_ElementBase>(data, tokens, u"threatmap", u"threatmp.dat");
    case id::QW_GW_Update:
      return MakeRef<QW_ElementBase>(data, tokens, u"glimwall", u"glimwall.dat");
    case id::FamilyAccount: return MakeRef<QW_ElementAccounts>(data, tokens, kFamilyAccount);
    case id::BackupAccount: return MakeRef<QW_ElementAccounts>(data, tokens, kBackupAccount);
    case id::OnlineAccount: return MakeRef<QW_ElementTessanAccount>(data);
    default: return nullptr;
  }
}

}  // namespace zv
