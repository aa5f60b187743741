// Prints auto-protect's status now and after each change, until Enter is pressed. The module's
// connection to the service never comes back once it is lost, so the program then says so, and
// starts afresh with a new provider when the service is there again.
#include <atomic>
#include <cstdio>
#include <semaphore>
#include <thread>

#include "platform/kq/module_manager.h"
#include "platform/kq/paths.h"
#include "sdk/zvDataPr/change_listener.h"
#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/keys.h"

using namespace zv;

int main() {
  const Text module = ExpandPathToken(u"%INSTALLDIR%\\zvDataPr.dll").value();
  std::counting_semaphore<> wake(0);  // By Enter, or by the loss of the service.
  std::atomic<bool> ended = false;
  std::thread([&] {
    std::getchar();
    ended = true;
    wake.release();
  }).detach();

  while (!ended) {
    Ref<IDataProvider> provider;
    GetModuleManager().CreateObject(module, kDataProviderClass, provider);
    Ref<IElementData> element;
    if (!provider || Failed(provider->GetElements(&id::AP, 1, &element)) || !element) {
      wake.try_acquire_for(std::chrono::seconds(1));  // The service is not there yet.
      continue;
    }
    const auto show = [element, &wake] {
      PropertyBag data;
      if (element->GetData(data) == kServiceUnreachable) {
        std::printf("the service is unreachable\n");
        wake.release();
      } else {
        std::printf("status %u\n", data.GetDword(key::Status).value_or(0));
      }
      std::fflush(stdout);
    };
    const auto listener = MakeRef<ChangeListener>(show);
    element->Subscribe(listener, 0);
    show();
    wake.acquire();
    element->Unsubscribe(listener.get());
  }
}
