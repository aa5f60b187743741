// kqIPC.dll
#include "platform/kq/class_factory.h"
#include "suite/ipc/channels.h"

namespace zv::ipc {
namespace {

// Turns an empty name away with E_INVALIDARG before any channel is made or opened.
class Ipc final : public Object<IIpc> {
 public:
  HRESULT CreateServer(TextView name, Ref<IServerChannel>& out) override {
    if (name.empty()) return E_INVALIDARG;
    return Guarded(E_OUTOFMEMORY, [&] { return CreateServerChannel(name, out); });
  }

  HRESULT OpenChannel(TextView name, Ref<IClientChannel>& out) override {
    if (name.empty()) return E_INVALIDARG;
    return Guarded(E_OUTOFMEMORY, [&] { return OpenClientChannel(name, out); });
  }
};

// The export below takes this table, so a further class of the module needs a row here.
constexpr ClassEntry kClasses[] = {{kIpcClass, MakeFactory<Ipc>}};

}  // namespace
}  // namespace zv::ipc

ZV_EXPORT_CLASSES(zv::ipc::kClasses)
