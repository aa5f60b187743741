// The widget settings component of a user interface: the keys below "Suite" in the settings store.
#pragma once

namespace zv::apps {

// For the rest of the process.
void RegisterWidgetSettings();

}  // namespace zv::apps
