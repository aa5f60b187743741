// The online services of both account widgets, as a real server on loopback.
#pragma once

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
