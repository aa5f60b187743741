#include "src/sources/agg_online_account.h"

#include "sdk/suite/online_account.h"
#include "src/common/siblings.h"

namespace zv {

void AggOnlineAccount::Start() {
  const auto event = Produce(u"TessanAccount");
  if (const auto component = GetHostComponent<IOnlineAccount>(kOnlineAccountComponent)) {
    if (const auto account = component->GetAccount()) event->SetStringFromObject(*account);
  }
  Source::Start();
}

}  // namespace zv
