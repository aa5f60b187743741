// Which widget class serves each widget id, for the client cache, which makes a widget when the
// service's reply names its id. Any thread may call.
#pragma once

#include "platform/kq/paths.h"
#include "src/client/element_base.h"

namespace zv {

// The widget for an id, or null when the id is no widget's. Its files lie where `tokens` say.
Ref<ElementBase> MakeWidget(DWORD id, const PropertyBag& data, PathTokens& tokens);

}  // namespace zv
