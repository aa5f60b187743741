// The query parameters that tell the suite's web sites who is asking. Each function leaves out what
// it cannot find out. They run on the caller's thread, and may throw.
#pragma once

#include "src/client/actions/url_get_request_builder.h"

namespace zv {

void AddLanguageParam(URLGetRequestBuilder& builder);                       // "plang"
void AddAccountIdParam(DWORD element_id, URLGetRequestBuilder& builder);    // "accountid"
void AddEnvironmentParam(DWORD element_id, URLGetRequestBuilder& builder);  // "env"
void AddProductParam(URLGetRequestBuilder& builder);                        // "product"

// "siteName" and "pid". It waits up to three minutes for the element that has them.
void AddSiteParams(URLGetRequestBuilder& builder);

}  // namespace zv
