// What travels on a socket. All numbers are little-endian.
//
//   u32 size of the rest | u8 kind | 16-byte message GUID | i32 result | the bag, if there is one
#pragma once

#include "platform/kq/property_bag.h"
#include "platform/os/hresult.h"

namespace zv::ipc {

inline constexpr std::size_t kMaxFrameSize = std::size_t{1} << 20;

// A connection either alternates requests and replies, or sends one kSubscribe, gets one kReply and
// from then on only receives pushes.
enum class FrameKind : std::uint8_t { kRequest = 1, kReply, kSubscribe, kPush };

struct Frame {
  FrameKind kind{};
  Guid message;
  HRESULT result = S_OK;
  OptionalBag bag;
};

// The server's refusal of a connection, which answers no message: a client reads it in place of
// the reply that he waits for, or of the answer to his subscription.
inline bool IsRefusal(const Frame& frame) {
  return frame.kind == FrameKind::kReply && frame.message == kNullGuid && Failed(frame.result);
}

// Nothing when the frame would be larger than a receiver accepts.
std::optional<Bytes> EncodeFrame(const Frame& frame);

// Cuts a stream of bytes into frames. Its buffer grows with what has really arrived, at most to
// twice that, never to what a frame only claims, and never beyond one frame. Once the bytes are
// used up it lets a large buffer go, so that a quiet connection holds little.
class FrameReader {
 public:
  enum class Status { kFrame, kNeedMore, kMalformed };

  Status Next(Frame& out);

  // After kNeedMore: room for more bytes, and how many were put there.
  std::span<std::uint8_t> Space();
  void Filled(std::size_t size) { end_ += size; }

  // The bytes of frames that have not fully arrived.
  std::size_t buffered() const { return end_ - begin_; }

  // The size of the last frame that Next gave.
  std::size_t last_size() const { return last_size_; }

 private:
  Bytes buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t last_size_ = 0;
};

}  // namespace zv::ipc
