// VOLKARA.DLL: nothing but its type library.
#include "sdk/suite/office_plugin.h"

#include "platform/os/com_registration.h"

extern "C" [[gnu::visibility("default")]] const zv::os::TypeLibrary TypeLibrary{
    .id = zv::kOfficePluginTypeLibrary, .major_version = 1, .minor_version = 0, .locale = 0};
