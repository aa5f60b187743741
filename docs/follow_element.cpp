// Prints auto-protect's status now and after each change, until Enter is pressed.
#include <cstdio>

#include "platform/kq/module_manager.h"
#include "platform/kq/paths.h"
#include "sdk/zvDataPr/change_listener.h"
#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/keys.h"

using namespace zv;

int main() {
  Ref<IDataProvider> provider;
  const Text module = ExpandPathToken(u"%INSTALLDIR%\\zvDataPr.dll").value();
  GetModuleManager().CreateObject(module, kDataProviderClass, provider);
  Ref<IElementData> element;
  if (!provider || Failed(provider->GetElements(&id::AP, 1, &element)) || !element) return 1;

  const auto show = [element] {
    PropertyBag data;
    element->GetData(data);
    std::printf("status %u\n", data.GetDword(key::Status).value_or(0));
  };
  const auto listener = MakeRef<ChangeListener>(show);
  element->Subscribe(listener, 0);
  show();
  std::getchar();
  element->Unsubscribe(listener.get());
}
