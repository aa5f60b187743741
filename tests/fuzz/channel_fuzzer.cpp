// A client's stream of frames, with the whole service behind it. The result field, which a request
// does not use, chooses the user class.
#include <cstdlib>

#include "apps/zvhost/host.h"
#include "src/module/element_factory.h"
#include "suite/ipc/frame.h"
#include "tests/support/basics.h"

namespace zv::test {
namespace {

class Service {
 public:
  Service() {
    host_.StartSuite();
    if (Failed(server_->Initialize()) || Failed(server_->Connect())) std::abort();
  }
  ~Service() { server_->Shutdown(); }

  void Answer(const ipc::Frame& request) {
    ipc::Frame reply{ipc::FrameKind::kReply, request.message};
    reply.result =
        server_->OnMessage(request.message, {0, request.result == S_OK}, request.bag, reply.bag);
    if (!ipc::EncodeFrame(reply)) std::abort();
  }

 private:
  TempRoot root_;
  apps::Host host_;
  const Ref<ServerComm> server_ = MakeRef<ServerComm>(CreateElements);
};

}  // namespace
}  // namespace zv::test

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Status = zv::ipc::FrameReader::Status;
  // It stops ahead of the statics of the modules that it loads.
  static auto* const service = new zv::test::Service;
  [[maybe_unused]] static const int stop_at_exit = std::atexit([] { delete service; });

  zv::ipc::FrameReader reader;
  zv::ipc::Frame frame;
  for (std::span input(data, size);;) {
    const Status status = reader.Next(frame);
    if (status == Status::kFrame) {
      service->Answer(frame);
      continue;
    }
    if (status == Status::kMalformed || input.empty()) return 0;
    const auto space = reader.Space();
    const std::size_t taken = std::min(space.size(), input.size());
    std::copy_n(input.begin(), taken, space.begin());
    reader.Filled(taken);
    input = input.subspan(taken);
  }
}
