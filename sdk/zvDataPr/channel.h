// The element channel between the service and its clients.
#pragma once

#include "platform/os/guid.h"

namespace zv::channel {

inline constexpr TextView kName = u"_zvDataPrComm_";

// No request. Reply: element id to the name of its provider.
inline constexpr Guid GetElementDirectoryRequest = "{3D938589-39C7-4035-A149-3A1879450A65}"_guid;
inline constexpr TextView kServiceProvider = u"P";

// Request: the user class, and one key for each element id. Reply: element id to its data.
inline constexpr Guid GetElementsRequest = "{B21CF456-3D2B-428F-8407-B1CA5170BB97}"_guid;
inline constexpr DWORD kUserClassKey = 0;

// Request: the caller's arguments with key::Id and key::Operation. No reply.
inline constexpr Guid ElementActionRequest = "{319709A8-2C81-4AA0-84A5-0E2BB1858188}"_guid;

// No request, no reply: the date and job elements are computed again.
inline constexpr Guid RefreshElementsRequest = "{DAAE62CE-2636-4C61-9A17-19F9EF42DFC2}"_guid;

// Pushed: an element's data, and for each user class the permissions to lay over it.
inline constexpr Guid ElementChangedNotification = "{A29AF0DD-C224-4168-96EF-1199B6A32E18}"_guid;
inline constexpr DWORD kPermissionsKey = 0;
inline constexpr DWORD kDataKey = 1;

// Ids below this are the service's unless the directory lists them; from here on it is the reverse.
inline constexpr DWORD kFirstRegisteredId = 500;

}  // namespace zv::channel
