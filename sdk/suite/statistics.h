// The statistics service: its channel, its eight requests and the blocks that they carry.
#pragma once

#include <bit>
#include <cstring>
#include <span>

#include "platform/os/guid.h"
#include "platform/os/hresult.h"
#include "platform/os/system_time.h"

namespace zv::statistics {

inline constexpr TextView kModule = u"zvStats.dll";
inline constexpr Guid kServiceClass =
    "{3B8E5F17-C2D4-4A69-9E03-71F6A8D4B25C}"_guid;  // An IService.

inline constexpr TextView kChannel = u"{C4A09495-F6BC-4166-B717-F3F3250462BB}";

namespace key {
inline constexpr DWORD Category = 0;
inline constexpr DWORD Count = 1;
inline constexpr DWORD Detail = 2;
inline constexpr DWORD Time = 3;
inline constexpr DWORD Number = 4;  // A value, or how many records or items there are.
inline constexpr DWORD Records = 5;
inline constexpr DWORD Items = 7;
inline constexpr DWORD Status = 8;
inline constexpr DWORD SecondNumber = 9;
inline constexpr DWORD Enabled = 10;
}  // namespace key

// Category, Time, Count and Detail.
inline constexpr Guid SubmitRecordRequest = "{B924E372-7B07-4A78-96B5-4C1E23E8E600}"_guid;
// Records and Number. Reply: Records, with their counts.
inline constexpr Guid QueryRecordsRequest = "{818E12D3-D440-4E8C-BED3-1C32FF555464}"_guid;
// Category, and the caller's room as Items and Number. Reply: Status, Number and Items.
inline constexpr Guid QueryCategoryItemsRequest = "{5D83A0B1-58FC-4F87-9814-AE3840736986}"_guid;
inline constexpr Guid SendSignalRequest = "{A224B46C-D23D-42A5-A521-FB84448D6556}"_guid;
// Category and Number.
inline constexpr Guid SetCategoryValueRequest = "{B982AA5C-DEB1-488D-A43C-C353632EEBD9}"_guid;
// Category. Reply: Number.
inline constexpr Guid GetCategoryValueRequest = "{68397F52-0515-4740-9627-7204DC04E2F7}"_guid;
// Category, Number and SecondNumber.
inline constexpr Guid SetCategoryValuesRequest = "{1C8343D1-BC4C-4C63-AD88-B3EDAEB54242}"_guid;
// Enabled.
inline constexpr Guid SetEnabledRequest = "{E633F690-C831-4E4A-AF79-23A322D5367F}"_guid;

inline constexpr HRESULT kNoRecords = MakeResult(0x80040001);
inline constexpr HRESULT kMoreItems = MakeResult(0x80040002);  // Number tells the room needed.
inline constexpr HRESULT kSwitchedOff = MakeResult(0x80040003);
inline constexpr HRESULT kNotReady = MakeResult(0x80040004);

using Period = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
inline constexpr Period kAllTime{0};

// Asks for the count of a category in the period that ends at `time`.
struct Record {
  Guid category;
  SystemTime time;  // UTC
  DWORD count = 0;
  DWORD second_value = 0;
  Period period = kAllTime;
  DWORD third_value = 0;
  DWORD reserved = 0;
};

// Only the service knows what is in it.
using Item = std::array<std::uint8_t, 20>;

// A block is the objects as they lie in memory.
static_assert(sizeof(Record) == 56 && std::endian::native == std::endian::little);

template <class T>
Bytes ToBlock(std::span<const T> objects) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(objects.data());
  return {bytes, bytes + objects.size_bytes()};
}

// The whole objects in the block, which may be null.
template <class T>
std::vector<T> FromBlock(const Bytes* block) {
  std::vector<T> objects(block ? block->size() / sizeof(T) : 0);
  if (!objects.empty()) {
    std::memcpy(static_cast<void*>(objects.data()), block->data(), objects.size() * sizeof(T));
  }
  return objects;
}

// Calls `visit` with each whole object in the block, which may be null, without copying the block.
template <class T, class Visit>
void ForEachInBlock(const Bytes* block, const Visit& visit) {
  for (std::size_t at = 0; block && block->size() - at >= sizeof(T); at += sizeof(T)) {
    T object;
    std::memcpy(static_cast<void*>(&object), block->data() + at, sizeof(T));
    visit(object);
  }
}

}  // namespace zv::statistics
