// One client's connection, from its first byte until it ends or subscribes, and the time-outs of
// the frames that clients leave unfinished. A session holds no thread while it waits: the thread
// that the kernel wakes for its request answers it, then arms the socket for the next one.
#pragma once

#include <atomic>
#include <list>

#include "platform/kq/lock_order.h"
#include "platform/os/descriptor.h"
#include "platform/os/timer.h"
#include "suite/ipc/budget.h"
#include "suite/ipc/frame.h"
#include "suite/ipc/server_view.h"

namespace zv::ipc {

class FrameWatch;
class Session;

// An unfinished frame, from when it began.
struct FrameEntry {
  Duration begun;
  std::weak_ptr<Session> session;
};

class Session final : public ServerWatch {
 public:
  Session(std::shared_ptr<ServerView> server, os::Descriptor socket, const Peer& peer,
          Held connection);
  ~Session() override;

  // Once the server knows it.
  void Known(std::list<std::weak_ptr<Session>>::iterator known) { known_ = known; }

  // From any thread. The thread that serves it, or the next event, then finds the end.
  void Shutdown();

  // Once no other thread serves the channel any more; the caller's own thread may, and then finds
  // the session ended.
  void Release();

  // Ends the connection when the frame that began then is still unfinished.
  void ExpireFrameBegunAt(Duration begun);

 private:
  static constexpr Duration kNoFrame = Duration::min();

  enum class Step { kRead, kWait, kEnd, kGone };
  enum class Sent { kAll, kLater, kNothing };

  void Serve(std::uint32_t events) override;
  Step Proceed();
  Step AnswerArrived();
  bool HoldUnfinished();
  Sent Answer(Frame& request);
  bool Subscribe(const Frame& request);
  Sent Send(Bytes bytes);
  bool Arm(std::uint32_t events);
  void WatchFrame();
  void UnwatchFrame();

  // The watch goes before the descriptor, whose number may be reused.
  void End();

  RankedMutex<LockRank::kServing> serving_mutex_{"a session's serving"};
  RankedMutex<LockRank::kSessionSocket> socket_mutex_{
      "a session's socket"};  // Keeps Shutdown from a reused descriptor.
  os::Descriptor socket_;
  const Peer peer_;
  Held connection_;
  FrameReader reader_;
  Held unfinished_;
  Held unsent_;
  Bytes waiting_;
  std::size_t waiting_sent_ = 0;
  bool ended_ = false;
  bool large_exchange_ = false;  // Since the memory last went back.
  std::atomic<Duration> frame_begun_ = kNoFrame;
  std::optional<std::list<std::weak_ptr<Session>>::iterator> known_;

  friend class FrameWatch;
  std::optional<std::list<FrameEntry>::iterator> frame_place_;  // Under the watch's lock.
};

// The time-outs of unfinished frames, in the order in which they run out, since all are alike. A
// session takes its entry with it when it ends or finishes the frame. The timer, and with it a
// thread, exists once a frame has been slow.
class FrameWatch {
 public:
  void Add(Session& session, Duration begun);
  void Remove(Session& session);
  void Stop();

 private:
  void Expire();

  LeafMutex mutex_{"the unfinished frames"};
  std::list<FrameEntry> frames_;
  bool stopped_ = false;
  os::Timer timer_{"kqIPC_Timeout", [this](const os::Event&) { Expire(); }};
};

}  // namespace zv::ipc
