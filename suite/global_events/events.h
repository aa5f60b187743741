// What the hub and its clients say to each other. A posted event goes to the hub, which pushes it
// to those who subscribed to it, and a standard user's only to his own. A sent event goes straight
// to a channel that its answerer serves, so the sender learns at once when that is missing or dies.
#pragma once

#include "sdk/suite/global_events.h"
#include "sdk/suite/service.h"

namespace zv::suite {

inline constexpr TextView kHubChannel = u"kqGEvt";
inline constexpr Guid kEventMessage = "{5F2B8C71-0A4D-4E93-9B16-7D3C5A8E20F4}"_guid;

enum EventField : DWORD { kIdField, kFlagsField, kDataField, kReplyField, kResultField };

// The channel on which the calling user's answerer of `event` listens.
Text AnswerChannel(const Guid& event);

PropertyBag ToBag(const GlobalEvent& event);
GlobalEvent FromBag(const PropertyBag& bag);

Ref<IClassFactory> MakeHubFactory();
Ref<IClassFactory> MakeClientFactory();

}  // namespace zv::suite
