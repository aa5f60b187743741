#include <httplib.h>

#include <future>

#include "platform/os/files.h"
#include "platform/os/text.h"
#include "src/widgets/vrax_win_http_client.h"
#include "tests/support/process.h"
#include "tests/support/service_test.h"
#include "tests/widgets/online_service.h"

namespace zv::test {
namespace {

using enum OnlineService::Security;
using testing::ElementsAre;

constexpr TextView kProxyKey = u"Connections\\Proxy\\HTTP";

// A real proxy that wants the credentials proxy:sesame.
class Proxy {
 public:
  explicit Proxy(const TempRoot& root) {
    const Text file = root.Path(u"proxy.conf");
    // It cannot choose a port itself, and another process may take the one found for it.
    EXPECT_TRUE(Eventually([&] {
      port_ = FreePort();
      os::WriteFile(file,
                    "Listen 127.0.0.1\nBasicAuth proxy sesame\nLogLevel Info\nPort " +
                        std::to_string(port_) + "\n",
                    os::Sharing::kPrivate);
      process_.emplace(Words{"tinyproxy", "-d", "-c", os::NativePath(file)});
      while (const auto line = process_->ReadLine()) {
        if (line->find("Accepting connections") != line->npos) return true;
      }
      return false;
    }));
  }

  DWORD port() const { return port_; }

 private:
  static DWORD FreePort() {
    const os::Descriptor probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    socklen_t size = sizeof address;
    auto* const generic = reinterpret_cast<sockaddr*>(&address);
    EXPECT_TRUE(bind(probe.get(), generic, size) == 0 &&
                getsockname(probe.get(), generic, &size) == 0);
    return ntohs(address.sin_port);
  }

  DWORD port_ = 0;
  std::optional<Process> process_;
};

class HttpClientTest : public SuiteTest {
 protected:
  HRESULT Get(const std::string& base_url, TextView path = u"page") {
    VRAX_WinHttpClient client(abort_);
    const HRESULT opened = client.OpenUrl(u"Agent v1.2", FromUtf8(base_url));
    return Failed(opened) ? opened : client.Get(path, "a=b", response_);
  }

  os::Event abort_;
  os::HttpResponse response_;
};

TEST_F(HttpClientTest, AssemblesAResponseFromItsChunks) {
  OnlineService server(root_, kTrusted);
  server.Override("/1/page", [](httplib::Response& response) {
    response.set_header("Set-Cookie", "x=1; Secure");
    response.set_header("set-cookie", "y=2");
    response.set_chunked_content_provider(
        "text/xml", [](std::size_t offset, httplib::DataSink& sink) {
          offset < 6 ? static_cast<void>(sink.write("a\nb", 3)) : sink.done();
          return true;
        });
  });
  ASSERT_EQ(Get(server.BaseUrl(1)), S_OK);
  EXPECT_EQ(response_.status, 200u);
  EXPECT_EQ(response_.body, "a\nba\nb");
  EXPECT_THAT(response_.set_cookies, ElementsAre("x=1; Secure", "y=2"));
  EXPECT_EQ(FormatTime(response_.date.value()), "2026-01-31T08:00:00");
  const auto headers = server.Requests().at(0).headers;
  EXPECT_EQ(headers.at("User-Agent"), "Agent v1.2");
  EXPECT_EQ(headers.at("Cookie"), "a=b");
  EXPECT_EQ(headers.at("Connection"), "close");
}

// A reply is whole only where it says that it ends: by its length, by its last chunk, or, where
// nothing else does, by the server's close_notify. Cut anywhere else, as closing the connection
// under it does, it fails and keeps what came.
TEST_F(HttpClientTest, AReplyIsWholeOnlyWhereItSaysThatItEnds) {
  using enum TlsReplies::End;
  TlsReplies server(root_);
  const std::string head = std::string("HTTP/1.1 200 OK\r\nDate: ") + kServerDate + "\r\n";
  const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  const std::tuple<const char*, std::string, TlsReplies::End, HRESULT> cases[] = {
      {"by its length", head + "Content-Length: 5\r\n\r\nwhole", kCutConnection, S_OK},
      {"by its last chunk", chunked + "5\r\nwhole\r\n0\r\n\r\n", kCutConnection, S_OK},
      {"by close_notify", head + "\r\nwhole", kCloseNotify, S_OK},
      {"cut", head + "\r\nwhole", kCutConnection, os::kHttpConnectionError},
      {"cut within a chunk", chunked + "9\r\nwhole", kCloseNotify, os::kHttpConnectionError},
      {"cut before its length", head + "Content-Length: 9\r\n\r\nwhole", kCloseNotify,
       os::kHttpConnectionError}};
  for (const auto& [name, reply, end, result] : cases) {
    server.Answer("/page", reply, end);
    EXPECT_EQ(Get(server.BaseUrl()), result) << name;
    EXPECT_EQ(response_.status, 200u) << name;
    EXPECT_EQ(response_.body, "whole") << name;
  }
}

TEST_F(HttpClientTest, GoesOnlyWhereTheBaseAddressSays) {
  OnlineService server(root_, kTrusted);
  const std::string base = server.BaseUrl(1);
  const std::string origin = base.substr(0, base.size() - 3);
  EXPECT_EQ(Get(origin, u"@elsewhere.invalid/"), S_OK);
  EXPECT_EQ(server.Count("/@elsewhere.invalid/"), 1);
  server.Override("/1/page", [](httplib::Response& response) { response.set_redirect("/other"); });
  EXPECT_EQ(Get(base), S_OK);
  EXPECT_EQ(response_.status, 302u);

  EXPECT_EQ(Get("https://localhost" + base.substr(base.rfind(':'))), os::kHttpSecureFailure);
  for (const char* url : {"", "file:///etc/passwd", "127.0.0.1/", "https:///page"}) {
    EXPECT_EQ(Get(url), os::kHttpInvalidUrl) << url;
  }
}

TEST_F(HttpClientTest, WaitsForASilentServerFor2000Seconds) {
  OnlineService server(root_, kPlain);
  server.Stall("/1/page");
  os::ManualClock clock;
  auto request = std::async(std::launch::async, [&] { return Get(server.BaseUrl(1)); });
  ASSERT_TRUE(Becomes([&] { return server.Count(); }, 1));
  clock.Advance(1999s);
  EXPECT_EQ(request.wait_for(100ms), std::future_status::timeout);
  clock.Advance(1s);
  EXPECT_EQ(request.get(), os::kHttpTimeout);
}

TEST_F(HttpClientTest, UsesTheManualProxyWithItsCredentials) {
  OnlineService plain(root_, kPlain);
  OnlineService secure(root_, kTrusted);
  const Proxy proxy(root_);
  Store(kProxyKey, u"Manual_Proxy_Enabled", 1u);
  Store(kProxyKey, u"Manual_Proxy_Server", u"127.0.0.1");
  Store(kProxyKey, u"Manual_Proxy_Port", proxy.port());
  Store(kProxyKey, u"Username", u"proxy");
  EXPECT_EQ(Get(plain.BaseUrl(1)), S_OK);
  EXPECT_EQ(response_.status, 407u);
  EXPECT_TRUE(Failed(Get(secure.BaseUrl(1))));
  EXPECT_EQ(plain.Count() + secure.Count(), 0);

  Store(kProxyKey, u"Password", u"sesame");
  EXPECT_EQ(Get(plain.BaseUrl(1)), S_OK);
  EXPECT_TRUE(plain.Requests().at(0).headers.contains("Via"));
  EXPECT_EQ(Get(secure.BaseUrl(1)), S_OK);
  EXPECT_EQ(response_.body, "Please log in.");

  Store(kProxyKey, u"Manual_Proxy_Port", u"not a number");
  EXPECT_EQ(Get(plain.BaseUrl(1)), S_OK);
  EXPECT_FALSE(plain.Requests().at(1).headers.contains("Via"));
}

TEST_F(HttpClientTest, TheSystemsProxyCountsOnlyWithAutoDetectionAndThenComesFirst) {
  const Proxy proxy(root_);
  setenv("http_proxy", ("http://proxy:sesame@127.0.0.1:" + std::to_string(proxy.port())).c_str(),
         1);
  for (const char* name : {"no_proxy", "NO_PROXY"}) unsetenv(name);
  OnlineService server(root_, kPlain);
  EXPECT_EQ(Get(server.BaseUrl(1)), S_OK);
  EXPECT_FALSE(server.Requests().at(0).headers.contains("Via"));

  Store(kProxyKey, u"Auto_Config_Enabled", 1u);
  Store(kProxyKey, u"Auto_Config_URL", FromUtf8(server.BaseUrl(1)));
  Store(kProxyKey, u"Manual_Proxy_Enabled", 1u);
  Store(kProxyKey, u"Manual_Proxy_Server", u"127.0.0.1");
  Store(kProxyKey, u"Manual_Proxy_Port", 1u);
  EXPECT_EQ(Get(server.BaseUrl(1)), os::kHttpCannotConnect);

  Store(kProxyKey, u"Auto_Detect_DHCP_Enabled", 1u);
  EXPECT_EQ(Get(server.BaseUrl(1)), S_OK);
  EXPECT_TRUE(server.Requests().at(1).headers.contains("Via"));
}

}  // namespace
}  // namespace zv::test
