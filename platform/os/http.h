// HTTP and HTTPS. Certificates are always verified, against the system's authorities or those in
// the file that SSL_CERT_FILE names; whether one has been revoked is not checked. No redirect is
// followed and no cookie is remembered. Any thread may call; an exchange belongs to one thread at a
// time.
#pragma once

#include <memory>
#include <optional>

#include "platform/os/clock.h"
#include "platform/os/hresult.h"
#include "platform/os/protection.h"

namespace zv::os {

inline constexpr HRESULT kHttpTimeout = MakeResult(0x80072EE2);
inline constexpr HRESULT kHttpInvalidUrl = MakeResult(0x80072EE5);
inline constexpr HRESULT kHttpNameNotResolved = MakeResult(0x80072EE7);
inline constexpr HRESULT kHttpCannotConnect = MakeResult(0x80072EFD);
inline constexpr HRESULT kHttpConnectionError = MakeResult(0x80072EFE);
inline constexpr HRESULT kHttpHeaderNotFound = MakeResult(0x80072F76);
inline constexpr HRESULT kHttpSecureFailure = MakeResult(0x80072F8F);
inline constexpr HRESULT kHttpResponseTooLarge = MakeResult(0x80072F98);

struct HttpProxy {
  ~HttpProxy() { Wipe(password); }

  std::string address;  // "host" or "host:port".
  std::string bypass;   // Hosts to reach without it, joined by commas.
  std::string user;     // With a user, Basic credentials are sent.
  std::string password;
};

// What the system's proxy variables (https_proxy, http_proxy, all_proxy, no_proxy) name.
std::optional<HttpProxy> DetectProxy(bool secure);

// Every request has a connection of its own and asks caches to stand aside.
struct HttpRequest {
  std::string url;
  std::string user_agent;
  std::string_view cookie;
  std::optional<std::string_view> body;  // Makes it a POST. It must outlive the exchange.
  std::optional<HttpProxy> proxy;
  Duration timeout = kInfinite;  // For any stretch in which nothing is sent or received.
  std::size_t max_response_size = 0;
};

struct HttpResponse {
  DWORD status = 0;  // 0 when the server did not answer.
  std::vector<std::string> set_cookies;
  std::optional<SystemTime> date;
  std::string body;
};

// One request with its response. It moves on only during the two waits, which give E_ABORT soon
// after `abort` is set. Its end closes the connection.
class HttpExchange {
 public:
  static HRESULT Create(const HttpRequest& request, std::unique_ptr<HttpExchange>& out);

  virtual ~HttpExchange() = default;

  virtual HRESULT AwaitSent(const Event& abort) = 0;

  // A response is whole only where it says that it ends: by its length, by its last chunk, or, over
  // TLS, by the server's close_notify; over plain HTTP the end of the connection also ends one that
  // says nothing of its length. After a failure the status, the headers and the body are there as
  // far as they came: a response that is cut, or that passes the request's size limit, keeps what
  // came of its body. Such a body is not the whole of it, and is not to be read as a reply.
  virtual HRESULT AwaitResponse(const Event& abort, HttpResponse& out) = 0;
};

}  // namespace zv::os
