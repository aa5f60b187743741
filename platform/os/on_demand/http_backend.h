// What the HTTP client of the layer asks of its library (see backends.h).
#pragma once

#include "platform/os/http.h"
#include "platform/os/on_demand/backends.h"

namespace zv::os {

class HttpBackend {
 public:
  static constexpr TextView kLibrary = u"libzv_os_http.so";

  virtual HRESULT CreateExchange(const HttpRequest& request,
                                 std::unique_ptr<HttpExchange>& out) const = 0;

 protected:
  ~HttpBackend() = default;
};

}  // namespace zv::os
