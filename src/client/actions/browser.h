// Opening an address in the user's web browser. Everything runs on the caller's thread, and nothing
// throws.
#pragma once

#include "platform/os/hresult.h"
#include "platform/os/types.h"

namespace zv {

namespace ui::utils {

// Starts the registered browser without the caller's privileges, or else asks the desktop. True
// when either took the address.
bool GotoURL(TextView address);

}  // namespace ui::utils

// Tells the user that the browser could not be started, and blocks until he has closed the dialog.
HRESULT ShowBrowserError();

// GotoURL; when that fails, ShowBrowserError and E_FAIL.
HRESULT OpenInBrowser(TextView address);

}  // namespace zv
