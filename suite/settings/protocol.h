// The channel of the settings service. Its results are those of the object model.
#pragma once

#include "sdk/suite/settings.h"

namespace zv::settings {

inline constexpr TextView kChannel = u"kqSetMgr";

// A path, answered with the key's contents.
inline constexpr Guid kReadRequest = "{3E7A41D0-5C92-4B6E-8F13-A0D4C7B25E61}"_guid;
// Edits.
inline constexpr Guid kApplyRequest = "{3E7A41D1-5C92-4B6E-8F13-A0D4C7B25E61}"_guid;
// A path, answered with whether the key exists, and nothing of what it holds.
inline constexpr Guid kFindRequest = "{3E7A41D3-5C92-4B6E-8F13-A0D4C7B25E61}"_guid;
// Pushed: a change. It names values, but holds none.
inline constexpr Guid kChangeNotification = "{3E7A41D2-5C92-4B6E-8F13-A0D4C7B25E61}"_guid;

// The bytes of the reply to a read of a key of that shape, whole, as ToBag lays its contents out.
std::uint64_t ReplySize(const os::KeyShape& shape);

// Whether a read of a key of that shape can be answered: its reply must fit in one frame, and hold
// no more values than its receiver takes.
bool FitsInReply(const os::KeyShape& shape);

PropertyBag PathToBag(TextView path);
PropertyBag ToBag(const os::KeyContents& contents);
PropertyBag ToBag(std::span<const os::KeyEdit> edits);
PropertyBag ToBag(const SettingsChange& change);

// Each throws HResultException for a bag of another shape.
Text PathFromBag(const PropertyBag& bag);
os::KeyContents ContentsFromBag(const PropertyBag& bag);
std::vector<os::KeyEdit> EditsFromBag(const PropertyBag& bag);
SettingsChange ChangeFromBag(const PropertyBag& bag);

}  // namespace zv::settings
