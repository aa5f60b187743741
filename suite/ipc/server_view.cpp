/*
 * Serves an event between Enter and Leave, or drops it once the server is closed.
 */
#include "suite/ipc/server_view.h"

#include "platform/kq/error_report.h"

namespace zv::ipc {

void ServerWatch::OnReady(std::uint32_t events) {
  ServerView::Serving serving;
  if (!server_->Enter(serving)) return;
  // A failure must not skip Leave, since Close waits for this thread.
  Guarded([&] { Serve(events); });
  server_->Leave(serving);
}

}  // namespace zv::ipc
