// The online services of both account widgets, as a real server on loopback.
#pragma once

#include <openssl/ssl.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "platform/kq/lock_order.h"
#include "platform/os/clock.h"
#include "tests/support/basics.h"

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace zv::test {

inline constexpr char kUser[] = "ann@home.example";
inline constexpr char kPassword[] = "c0rrect&h\xC3\xB6rse +";
inline constexpr char kCookieSecret[] = "cookie-secret";
inline constexpr char kToken[] = "token+secret";
inline constexpr char kServerDate[] = "Sat, 31 Jan 2026 08:00:00 GMT";

inline constexpr char kActivity[] =
    R"(<activity-response time-to-live="30"><actor name="Private Bob"/></activity-response>)";
inline constexpr char kSummary[] =
    "<account-summary><account><quota-used>12</quota-used></account></account-summary>";

// A self-signed certificate for 127.0.0.1, written to the file.
struct TestCertificate {
  explicit TestCertificate(const std::string& file);

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key;
  std::unique_ptr<X509, decltype(&X509_free)> x509;
};

// A TLS server on loopback that answers each request with the bytes given for its path, as they
// stand, and then ends the connection: with close_notify, or by closing the socket alone, as
// someone on the way can. What a request asks for beyond its path is not read. The certificate is
// trusted for this process and its children.
class TlsReplies {
 public:
  enum class End { kCloseNotify, kCutConnection };

  explicit TlsReplies(const TempRoot& root);
  ~TlsReplies();

  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  void Answer(const std::string& path, std::string reply, End end);

 private:
  void Serve(int socket);

  LeafMutex mutex_{"the raw replies"};
  std::map<std::string, std::pair<std::string, End>> replies_;
  std::vector<int> open_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Below /<widget id>/ it serves login, summary and token, as the default settings name them.
class OnlineService {
 public:
  enum class Security { kPlain, kTrusted, kUntrusted };
  using Handler = std::function<void(httplib::Response&)>;

  struct Request {
    std::string path;
    std::string body;
    std::map<std::string, std::string> headers;
  };

  // A trusted certificate is so for this process and its children.
  OnlineService(const TempRoot& root, Security security);
  ~OnlineService();

  std::string BaseUrl(DWORD widget_id) const;

  // In place of the path's usual response, or with null back to that.
  void Override(const std::string& path, Handler handler);
  void Respond(const std::string& path, int status, const std::string& body = {});

  // Requests for the path get no answer until Resume.
  void Stall(const std::string& path);
  void Resume() { resumed_.Set(); }

  void ExpireCookies();

  // Those whose path begins so.
  std::vector<Request> Requests(const std::string& path = "/") const;
  int Count(const std::string& path = "/") const { return Requests(path).size(); }

 private:
  void Serve(const Request& request, httplib::Response& response);

  const Security security_;
  mutable LeafMutex mutex_{"the online service"};
  std::vector<Request> requests_;
  std::map<std::string, Handler> overrides_;
  std::string stalled_;
  int cookie_generation_ = 0;
  os::Event resumed_;

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace zv::test
