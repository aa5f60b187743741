#include "platform/os/write_ahead_log.h"

#include <cstddef>
#include <cstdint>

namespace zv::os {

bool LogBreaksOff(std::string_view log) {
  constexpr std::size_t kHeaderSize = 32;
  constexpr std::size_t kPageSizeAt = 8;
  constexpr std::size_t kSaltAt = 16;       // Two words, in the header and in each frame.
  constexpr std::size_t kHeaderSumAt = 24;  // Two words.
  constexpr std::size_t kFrameHeaderSize = 24;
  constexpr std::size_t kCommitSizeAt = 4;  // In a frame: the file's pages once it commits.
  constexpr std::size_t kFrameSaltAt = 8;
  constexpr std::size_t kFrameSumAt = 16;
  constexpr std::size_t kSummedFrameHeader = 8;
  constexpr std::uint32_t kMagic = 0x377F0682;  // Its lowest bit says big-endian checksums.
  const auto word = [&](std::size_t at, bool big_endian = true) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<std::uint8_t>(log[at + (big_endian ? i : 3 - i)]);
      value = value << 8 | byte;
    }
    return value;
  };
  if (log.size() < kHeaderSize || (word(0) & ~1U) != kMagic) return false;
  const bool big_endian = (word(0) & 1U) != 0;
  struct Sum {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
  };
  const auto add = [&](Sum sum, std::size_t at, std::size_t size) {
    for (std::size_t i = at; i + 8 <= at + size; i += 8) {
      sum.first += word(i, big_endian) + sum.second;
      sum.second += word(i + 4, big_endian) + sum.first;
    }
    return sum;
  };
  const std::size_t frame_size = kFrameHeaderSize + word(kPageSizeAt);
  const auto salted = [&](std::size_t frame) {
    return word(frame + kFrameSaltAt) == word(kSaltAt) &&
           word(frame + kFrameSaltAt + 4) == word(kSaltAt + 4);
  };
  Sum sum = add({}, 0, kHeaderSumAt);
  if (sum.first != word(kHeaderSumAt) || sum.second != word(kHeaderSumAt + 4))
    return log.size() >= kHeaderSize + frame_size;
  std::size_t frame = kHeaderSize;
  for (; frame + frame_size <= log.size(); frame += frame_size) {
    sum = add(add(sum, frame, kSummedFrameHeader), frame + kFrameHeaderSize,
              frame_size - kFrameHeaderSize);
    if (!salted(frame) || sum.first != word(frame + kFrameSumAt) ||
        sum.second != word(frame + kFrameSumAt + 4)) {
      break;
    }
  }
  for (frame += frame_size; frame + frame_size <= log.size(); frame += frame_size) {
    const bool commits = word(frame + kCommitSizeAt) != 0;
    if (salted(frame) && commits) return true;
  }
  return false;
}

}  // namespace zv::os
