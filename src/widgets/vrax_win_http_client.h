// A synchronous HTTP client for one host, through the proxy that the suite's settings name. It
// belongs to one thread.
#pragma once

#include "platform/os/http.h"

namespace zv {

class VRAX_WinHttpClient {
 public:
  static constexpr Duration kTimeout = 2000s;
  static constexpr std::size_t kMaxResponseSize = 4 << 20;

  // Once `abort` is set, every request ends with E_ABORT.
  explicit VRAX_WinHttpClient(const os::Event& abort) : abort_(abort) {}

  // Takes the host and the base path from an http or https address, and reads the proxy settings.
  HRESULT OpenUrl(TextView user_agent, TextView url);

  // `path` follows the base path. E_UNEXPECTED before OpenUrl has succeeded. A request that fails
  // after the server has answered leaves that status in `out`, with what came of the body.
  HRESULT Get(TextView path, std::string_view cookie, os::HttpResponse& out);
  HRESULT Post(TextView path, std::string_view body, os::HttpResponse& out);

  // Sends a GET of the base path without waiting for its response. It stays open with the client.
  HRESULT Probe();

 private:
  struct ProxySettings {
    bool auto_detect = false;
    Text script_url;
    std::optional<os::HttpProxy> manual;
  };

  static std::optional<ProxySettings> ReadProxySettings();
  std::optional<os::HttpProxy> ChooseProxy() const;
  HRESULT Start(TextView path, os::HttpRequest request, std::unique_ptr<os::HttpExchange>& out);
  HRESULT SendRequest(TextView path, os::HttpRequest request, os::HttpResponse& out);

  const os::Event& abort_;
  Text user_agent_;
  Text origin_;  // Scheme, host and port.
  Text base_path_;
  bool secure_ = false;
  ProxySettings proxy_;
  std::unique_ptr<os::HttpExchange> probe_;
};

}  // namespace zv
