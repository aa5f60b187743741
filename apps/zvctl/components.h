// The components that a user interface offers to the modules that it loads.
#pragma once

namespace zv::apps {

// For the rest of the process. A component's module is loaded only when it is asked for.
void RegisterComponents();

}  // namespace zv::apps
