// Reads the online services' XML replies into bags. It takes any bytes and keeps no state.
#pragma once

#include "platform/kq/property_bag.h"

namespace zv::TiXMLHelper {

// Nothing for a reply that does not parse or lacks the format's root. Both also read the service's
// authentication error, into a bag with feed_key::ErrorCode alone. The keys are in
// sdk/zvDataPr/widgets.h; a value that is missing or does not convert leaves its key out.
OptionalBag ParseActivityResponse(std::string_view reply);
OptionalBag ParseAccountSummary(std::string_view reply);

}  // namespace zv::TiXMLHelper
