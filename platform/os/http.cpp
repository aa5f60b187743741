/*
 * Reads the proxy from the environment and passes requests on to a backend that is loaded on
 * demand. A request with unfit header values is refused before the backend is loaded.
 */
#include "platform/os/http.h"

#include <cstdlib>

#include "platform/os/on_demand/http_backend.h"

namespace zv::os {
namespace {

// An empty variable counts as unset, so the search goes on to the next name.
std::string FirstVariable(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (const char* value = std::getenv(name); value && *value) return value;
  }
  return {};
}

// A line break would end the header and turn the rest of the value into a header of its own.
bool FitsInHeader(std::string_view value) { return value.find_first_of("\r\n") == value.npos; }

}  // namespace

std::optional<HttpProxy> DetectProxy(bool secure) {
  // By convention HTTP_PROXY in capitals is not read: a request header can set it under CGI.
  std::string address =
      secure ? FirstVariable({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
             : FirstVariable({"http_proxy", "all_proxy", "ALL_PROXY"});
  if (address.empty()) return std::nullopt;
  return HttpProxy{std::move(address), FirstVariable({"no_proxy", "NO_PROXY"})};
}

HRESULT HttpExchange::Create(const HttpRequest& request, std::unique_ptr<HttpExchange>& out) {
  if (!FitsInHeader(request.cookie) || !FitsInHeader(request.user_agent)) return E_INVALIDARG;
  const auto* backend = LoadBackend<HttpBackend>();
  return backend ? backend->CreateExchange(request, out) : E_PROC_NOT_FOUND;
}

}  // namespace zv::os
