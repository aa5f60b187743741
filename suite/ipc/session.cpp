/*
 * Answers a client's requests, one socket event at a time. Serve runs Proceed, which sends the
 * rest of an earlier answer or else reads, and AnswerArrived then works through the complete
 * frames in the buffer. The Step that results tells Serve to arm the socket for reading or
 * writing, to end the session, or to leave it alone because Subscribe has handed the socket on. A
 * frame that stays incomplete is charged to its user and entered in FrameWatch, whose timer shuts
 * the connection down after ten seconds.
 */
#include "suite/ipc/session.h"

#include <malloc.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include "platform/kq/error_event.h"
#include "platform/kq/error_report.h"
#include "platform/os/trace.h"
#include "suite/ipc/socket.h"
#include "suite/ipc/subscribers.h"

namespace zv::ipc {
namespace {

// Ends a connection that holds a frame it does not finish.
constexpr Duration kUnfinishedFrameTimeout = 10s;

// The memory of an exchange that carried a frame this large goes back to the system once it is
// done, since the allocator would keep it for as long as the host runs, and each thread may hold
// as much again.
constexpr std::size_t kLargeFrame = 256 * 1024;

// A subscription may name its topic under this key of its bag; without a bag the topic stays
// unset.
constexpr DWORD kTopicKey = 0;

constexpr std::uint32_t kReadable = EPOLLIN;
constexpr std::uint32_t kWritable = EPOLLOUT;

}  // namespace

Session::Session(std::shared_ptr<ServerView> server, os::Descriptor socket, const Peer& peer,
                 Held connection)
    : ServerWatch(std::move(server)),
      socket_(std::move(socket)),
      peer_(peer),
      connection_(std::move(connection)),
      unfinished_(peer, Resource::kBytes),
      unsent_(peer, Resource::kBytes) {}

Session::~Session() = default;

void Session::Shutdown() {
  const std::lock_guard lock(socket_mutex_);
  if (socket_) ::shutdown(socket_.get(), SHUT_RDWR);
}

void Session::Release() {
  End();
  connection_.Release();
}

void Session::ExpireFrameBegunAt(Duration begun) {
  // The frame may have been finished since the timer took its entry. If that one began at 100 s
  // and a newer one at 103 s, the values differ and the newer keeps its full time.
  if (frame_begun_.load() != begun) return;
  trace::Warning("user {} has not finished a frame in {} s", peer_.user,
                 kUnfinishedFrameTimeout / 1s);
  Shutdown();
}

// Only one thread at a time has an event of a session, since it is armed once; the lock shows the
// thread sanitizer that order, and keeps Release from a session that is being served.
void Session::Serve(std::uint32_t) {
  const std::lock_guard serving(serving_mutex_);
  if (ended_) return;
  // A session that fails to go on is ended, so that its client is not left waiting.
  const Step step = Guarded(Step::kEnd, [&] { return Proceed(); });
  // On kWait part of the large answer is still in waiting_, so the flag stays set and the trim is
  // left to a later event.
  if (step != Step::kWait && std::exchange(large_exchange_, false)) malloc_trim(0);
  switch (step) {
    case Step::kRead:
      // The socket is armed for one event at a time, so a session that cannot be armed again would
      // never wake; it is ended instead.
      if (!Arm(kReadable)) End();
      return;
    case Step::kWait:
      if (!Arm(kWritable)) End();
      return;
    case Step::kEnd: End(); return;
    case Step::kGone: return;
  }
}

Session::Step Session::Proceed() {
  // An answer in waiting_ goes out before anything more is read, so a client that leaves answers
  // unread gets no further requests served.
  if (!waiting_.empty()) {
    const std::optional<std::size_t> sent =
        SendSome(socket_.get(), std::span(waiting_).subspan(waiting_sent_));
    if (!sent) return Step::kEnd;
    waiting_sent_ += *sent;
    if (waiting_sent_ < waiting_.size()) return Step::kWait;
    waiting_ = {};
    waiting_sent_ = 0;
    unsent_.Release();
    // The buffer may already hold the next request, read together with the last one. No readable
    // event would announce it, so it is answered before the socket is armed for reading.
    return AnswerArrived();
  }
  const std::span<std::uint8_t> space = reader_.Space();
  const ssize_t size = recv(socket_.get(), space.data(), space.size(), MSG_DONTWAIT);
  if (size < 0) return WouldBlock() ? Step::kRead : Step::kEnd;
  // Zero means the end of the stream: the client has closed, or Shutdown was called here.
  if (size == 0) return Step::kEnd;
  reader_.Filled(static_cast<std::size_t>(size));
  return AnswerArrived();
}

Session::Step Session::AnswerArrived() {
  for (Frame frame;;) {
    switch (reader_.Next(frame)) {
      case FrameReader::Status::kMalformed:
        trace::Error("user {} sent a malformed frame", peer_.user);
        return Step::kEnd;
      case FrameReader::Status::kNeedMore: return HoldUnfinished() ? Step::kRead : Step::kEnd;
      case FrameReader::Status::kFrame:
        // The time-out covers the sending of a frame, so it stops before the handler runs, however
        // long that takes.
        UnwatchFrame();
        if (frame.kind == FrameKind::kSubscribe) return Subscribe(frame) ? Step::kGone : Step::kEnd;
        if (frame.kind != FrameKind::kRequest) return Step::kEnd;
        switch (Answer(frame)) {
          case Sent::kAll: continue;
          case Sent::kLater: return Step::kWait;
          case Sent::kNothing: return Step::kEnd;
        }
    }
  }
}

bool Session::HoldUnfinished() {
  if (!unfinished_.Resize(reader_.buffered())) {
    trace::Warning("user {} holds too many unfinished frames; one is closed", peer_.user);
    return false;
  }
  // The time is set once for each frame, and later pieces do not renew it: a frame begun at 0 s
  // that gets more bytes at 6 s still runs out at 10 s.
  if (reader_.buffered() > 0 && frame_begun_.load() == kNoFrame) WatchFrame();
  return true;
}

// The pushes that the request causes leave after its answer, from this thread.
Session::Sent Session::Answer(Frame& request) {
  // Declared first and so destroyed last, after the Send in the return statement.
  const DeferredPushes pushes;
  Frame reply{FrameKind::kReply, request.message};
  Held in_flight(peer_, Resource::kRequests);
  // The charge lasts until Answer returns. Over budget, the handler is not run, but the client
  // still gets a reply and keeps the connection.
  if (in_flight.Resize(1)) {
    server().poller().BeforeHandler();
    // What the handler's failures are logged under.
    const ServedUser served(peer_.user, peer_.full_rights);
    reply.result = server().handlers().Dispatch(request, peer_, reply.bag);
  } else {
    trace::Info("user {} has too many requests in flight; one more is refused", peer_.user);
    reply.result = kOverBudget;
  }
  request.bag.reset();
  std::optional<Bytes> bytes = Guarded(std::nullopt, [&] { return EncodeFrame(reply); });
  // A reply that cannot be encoded is replaced by one without a bag, so that the client learns of
  // the failure.
  if (!bytes) bytes = EncodeFrame({FrameKind::kReply, request.message, E_OUTOFMEMORY});
  // Either direction counts: a 1 KB request with a 300 KB answer sets the flag.
  large_exchange_ |= std::max(reader_.last_size(), bytes->size()) >= kLargeFrame;
  return Send(std::move(*bytes));
}

bool Session::Subscribe(const Frame& request) {
  std::optional<Guid> topic;
  if (request.bag) topic = request.bag->Get<Guid>(kTopicKey);
  const auto greeting = EncodeFrame({FrameKind::kReply, request.message});
  // The watch is removed while the socket is still here. After the move, ended_ turns away a late
  // event and Shutdown finds no descriptor. The connection's charge moves along with the socket,
  // so it is never given back in between.
  server().poller().Remove(*this);
  os::Descriptor socket;
  {
    const std::lock_guard lock(socket_mutex_);
    ended_ = true;
    socket = std::move(socket_);
  }
  unfinished_.Release();
  if (known_) server().Forget(*std::exchange(known_, std::nullopt));
  server().subscribers()->Add(shared_server(), std::move(socket), peer_, std::move(connection_),
                              topic, *greeting);
  return true;
}

// What the socket does not take at once waits, within the budget, for the client to read it.
Session::Sent Session::Send(Bytes bytes) {
  // A handler that closes its own channel ends this session before its answer is sent.
  if (!socket_) return Sent::kNothing;
  const std::optional<std::size_t> sent = SendSome(socket_.get(), bytes);
  if (!sent) return Sent::kNothing;
  if (*sent == bytes.size()) return Sent::kAll;
  // Charges only the rest: if 60 KB of a 100 KB answer were taken, 40 KB are charged, and
  // waiting_sent_ starts at 60 KB.
  if (!unsent_.Resize(bytes.size() - *sent)) {
    trace::Warning("user {} leaves too many answers unread", peer_.user);
    return Sent::kNothing;
  }
  waiting_ = std::move(bytes);
  waiting_sent_ = *sent;
  return Sent::kLater;
}

bool Session::Arm(std::uint32_t events) { return server().poller().Arm(*this, events); }

void Session::WatchFrame() {
  const Duration now = os::Uptime();
  // The same value goes to the watch, since ExpireFrameBegunAt recognises the frame by it.
  frame_begun_ = now;
  server().frame_watch().Add(*this, now);
}

void Session::UnwatchFrame() {
  // The exchange spares a session with no frame under watch the lock that all sessions share.
  if (frame_begun_.exchange(kNoFrame) != kNoFrame) server().frame_watch().Remove(*this);
}

// May run twice, as when a handler closes its own channel: known_ is emptied at its first use, so
// the server is told to forget the session once.
void Session::End() {
  server().poller().Remove(*this);
  UnwatchFrame();
  {
    const std::lock_guard lock(socket_mutex_);
    ended_ = true;
    socket_ = os::Descriptor();
    waiting_ = {};
    reader_ = FrameReader();
    unfinished_.Release();
    unsent_.Release();
  }
  if (known_) server().Forget(*std::exchange(known_, std::nullopt));
}

void FrameWatch::Add(Session& session, Duration begun) {
  const std::lock_guard lock(mutex_);
  if (stopped_ || session.frame_place_) return;
  frames_.push_back({begun, std::static_pointer_cast<Session>(session.shared_from_this())});
  session.frame_place_ = std::prev(frames_.end());
  // Later entries need no start of their own, since Expire starts the timer again for whichever is
  // then first.
  if (frames_.size() == 1) static_cast<void>(timer_.Start(kUnfinishedFrameTimeout));
}

void FrameWatch::Remove(Session& session) {
  const std::lock_guard lock(mutex_);
  if (const auto place = std::exchange(session.frame_place_, std::nullopt)) frames_.erase(*place);
}

void FrameWatch::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    for (FrameEntry& entry : frames_) {
      // The places point into the list, so they are reset before it is cleared; a later Remove
      // then erases nothing.
      if (const auto session = entry.session.lock()) session->frame_place_.reset();
    }
    frames_.clear();
  }
  // Outside the lock, which a running Expire needs.
  timer_.Stop();
}

// Collects the sessions under the lock but shuts them down after it, so that no socket lock is
// taken inside it. With frames begun at 100 s and 104 s, a run at 110 s takes the first and starts
// the timer for 4 s. If the first was finished meanwhile, the run takes nothing and just sets the
// timer for the next.
void FrameWatch::Expire() {
  std::vector<std::pair<Duration, std::shared_ptr<Session>>> expired;
  {
    const std::lock_guard lock(mutex_);
    const Duration now = os::Uptime();
    while (!frames_.empty() && frames_.front().begun + kUnfinishedFrameTimeout <= now) {
      if (auto session = frames_.front().session.lock()) {
        session->frame_place_.reset();
        expired.emplace_back(frames_.front().begun, std::move(session));
      }
      frames_.pop_front();
    }
    if (!frames_.empty()) {
      static_cast<void>(timer_.Start(frames_.front().begun + kUnfinishedFrameTimeout - now));
    }
  }
  for (const auto& [begun, session] : expired) session->ExpireFrameBegunAt(begun);
}

}  // namespace zv::ipc
