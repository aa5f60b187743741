/*
 * Turns frames into bytes and a received stream back into frames. A reader's two halves alternate:
 * Next takes a frame from the unread bytes between begin_ and end_, and when it needs more, Space
 * hands out room that Filled then counts. Both directions share the header offsets below and hold
 * a frame to kMaxFrameSize, header included.
 */
#include "suite/ipc/frame.h"

#include <algorithm>
#include <cstring>

#include "platform/kq/bag_codec.h"

namespace zv::ipc {
namespace {

// The fields follow one another without padding: kind at 4, message at 5, result at 21, and the
// bag from 25.
constexpr std::size_t kKindOffset = sizeof(std::uint32_t);
constexpr std::size_t kMessageOffset = kKindOffset + sizeof(FrameKind);
constexpr std::size_t kResultOffset = kMessageOffset + sizeof(Guid);
constexpr std::size_t kHeaderSize = kResultOffset + sizeof(HRESULT);

constexpr std::size_t kUsualFrameSize = 256;
constexpr std::size_t kFirstBufferSize = 4096;

template <class T>
void Store(Bytes& bytes, std::size_t offset, const T& value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <class T>
T Load(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Copied rather than cast, since a field such as the message at offset 5 is not aligned.
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

}  // namespace

std::optional<Bytes> EncodeFrame(const Frame& frame) {
  Bytes bytes;
  bytes.reserve(kUsualFrameSize);
  bytes.resize(kHeaderSize);
  if (frame.bag) EncodeBag(*frame.bag, bytes);
  if (bytes.size() > kMaxFrameSize) return std::nullopt;
  // The size leaves out its own four bytes: a frame without a bag says 21 and takes 25.
  Store(bytes, 0, static_cast<std::uint32_t>(bytes.size() - kKindOffset));
  Store(bytes, kKindOffset, frame.kind);
  Store(bytes, kMessageOffset, frame.message);
  Store(bytes, kResultOffset, frame.result);
  return bytes;
}

FrameReader::Status FrameReader::Next(Frame& out) {
  const auto unread = std::span(buffer_).subspan(begin_, end_ - begin_);
  // `unread` still points at the old buffer after this, but it is empty, so the next check returns
  // before anything reads it.
  if (unread.empty() && buffer_.size() > kFirstBufferSize) {
    Bytes().swap(buffer_);
    begin_ = end_ = 0;
  }
  if (unread.size() < kKindOffset) return Status::kNeedMore;
  const std::size_t size = kKindOffset + Load<std::uint32_t>(unread, 0);
  // Judged before the rest arrives, so an impossible claim fails on its first four bytes.
  if (size < kHeaderSize || size > kMaxFrameSize) return Status::kMalformed;
  if (unread.size() < size) return Status::kNeedMore;

  out = {Load<FrameKind>(unread, kKindOffset), Load<Guid>(unread, kMessageOffset),
         Load<HRESULT>(unread, kResultOffset)};
  if (out.kind < FrameKind::kRequest || out.kind > FrameKind::kPush) return Status::kMalformed;
  if (size > kHeaderSize) {
    out.bag = DecodeBag(unread.subspan(kHeaderSize, size - kHeaderSize));
    if (!out.bag) return Status::kMalformed;
  }
  begin_ += size;
  last_size_ = size;
  return Status::kFrame;
}

std::span<std::uint8_t> FrameReader::Space() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= std::exchange(begin_, 0);
  }
  if (end_ == buffer_.size()) {
    // What the frame claims only caps the growth, so that a liar gains nothing by it.
    const std::size_t claimed =
        end_ >= kKindOffset ? kKindOffset + Load<std::uint32_t>(buffer_, 0) : kMaxFrameSize;
    // A full buffer of 4096 bytes grows to 6004 for a claim of 6000, but only to 8192 for one of a
    // million. An empty one starts at 4096.
    buffer_.resize(std::clamp(std::min(2 * end_, claimed), kFirstBufferSize, kMaxFrameSize));
  }
  return std::span(buffer_).subspan(end_);
}

}  // namespace zv::ipc
