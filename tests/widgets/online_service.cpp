#include "tests/widgets/online_service.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/os/files.h"

namespace zv::test {
namespace {

// With a new self-signed certificate for 127.0.0.1, which it writes to the file.
std::unique_ptr<httplib::Server> MakeTlsServer(const std::string& certificate_file) {
  const TestCertificate certificate(certificate_file);
  return std::make_unique<httplib::SSLServer>(certificate.x509.get(), certificate.key.get());
}

}  // namespace

TestCertificate::TestCertificate(const std::string& file)
    : key(EVP_EC_gen("P-256"), EVP_PKEY_free), x509(X509_new(), X509_free) {
  constexpr long kDay = 86400;
  using Extension = std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)>;
  const Extension address(
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1"),
      X509_EXTENSION_free);
  const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(file.c_str(), "w"), BIO_free);
  if (!key || !x509 || !address || !out) throw std::runtime_error("cannot make a certificate");
  X509* const certificate = x509.get();
  X509_set_version(certificate, X509_VERSION_3);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -kDay);
  X509_gmtime_adj(X509_getm_notAfter(certificate), kDay);
  X509_set_pubkey(certificate, key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("test"), -1, -1, 0);
  X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
  X509_add_ext(certificate, address.get(), -1);
  X509_sign(certificate, key.get(), EVP_sha256());
  PEM_write_bio_X509(out.get(), certificate);
}

OnlineService::OnlineService(const TempRoot& root, Security security) : security_(security) {
  const bool trusted = security == Security::kTrusted;
  const std::string file = os::NativePath(root.Path(trusted ? u"trusted.pem" : u"untrusted.pem"));
  server_ =
      security == Security::kPlain ? std::make_unique<httplib::Server>() : MakeTlsServer(file);
  if (trusted) setenv("SSL_CERT_FILE", file.c_str(), 1);

  const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    Serve({request.path, request.body, {request.headers.begin(), request.headers.end()}}, response);
  };
  server_->Get(".*", serve).Post(".*", serve);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  EXPECT_TRUE(Eventually([&] { return server_->is_running(); }));
}

OnlineService::~OnlineService() {
  Resume();
  server_->stop();
  thread_.join();
}

std::string OnlineService::BaseUrl(DWORD widget_id) const {
  const std::string scheme = security_ == Security::kPlain ? "http" : "https";
  return scheme + "://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(widget_id) + "/";
}

void OnlineService::Override(const std::string& path, Handler handler) {
  const std::lock_guard lock(mutex_);
  overrides_[path] = std::move(handler);
}

void OnlineService::Respond(const std::string& path, int status, const std::string& body) {
  Override(path, [=](httplib::Response& response) {
    response.status = status;
    response.body = body;
  });
}

void OnlineService::Stall(const std::string& path) {
  const std::lock_guard lock(mutex_);
  stalled_ = path;
}

void OnlineService::ExpireCookies() {
  const std::lock_guard lock(mutex_);
  ++cookie_generation_;
}

std::vector<OnlineService::Request> OnlineService::Requests(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  std::vector<Request> found = requests_;
  std::erase_if(found, [&](const Request& request) { return !request.path.starts_with(path); });
  return found;
}

void OnlineService::Serve(const Request& request, httplib::Response& response) {
  std::unique_lock lock(mutex_);
  requests_.push_back(request);
  const Handler handler = overrides_[request.path];
  const bool stalled = request.path == stalled_;
  const std::string cookie =
      "session=" + std::string(kCookieSecret) + std::to_string(cookie_generation_);
  lock.unlock();
  if (stalled) resumed_.Wait();

  response.set_header("Date", kServerDate);
  if (handler) return handler(response);
  const bool family = request.path.starts_with("/228/");
  if (request.path.ends_with("/login")) {
    const std::string end = family ? "\r\n" : "";
    if (request.body != "un=" + std::string(kUser) + "&pw=" + kPassword + end + '\0') {
      response.status = 401;
      response.body = "<authentication-response><error code='7'/></authentication-response>";
      return;
    }
    response.set_header("Set-Cookie", "other=1");
    response.set_header("Set-Cookie", cookie + "; Path=/; Secure");
  } else if (!request.headers.contains("Cookie") || request.headers.at("Cookie") != cookie) {
    response.status = 401;
    response.body = "Please log in.";
  } else if (request.path.ends_with("/token")) {
    response.set_header("Set-Cookie", "token=" + std::string(kToken) + "; Secure");
  } else {
    response.body = family ? kActivity : kSummary;
  }
}

TlsReplies::TlsReplies(const TempRoot& root)
    : context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
  const std::string file = os::NativePath(root.Path(u"replies.pem"));
  const TestCertificate certificate(file);
  setenv("SSL_CERT_FILE", file.c_str(), 1);
  if (!context_ || SSL_CTX_use_certificate(context_.get(), certificate.x509.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context_.get(), certificate.key.get()) != 1) {
    throw std::runtime_error("cannot set up TLS");
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t size = sizeof address;
  auto* const generic = reinterpret_cast<sockaddr*>(&address);
  if (bind(listener_, generic, size) != 0 || getsockname(listener_, generic, &size) != 0 ||
      listen(listener_, SOMAXCONN) != 0) {
    throw std::runtime_error("cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] {
    std::vector<std::thread> connections;
    for (int accepted; (accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      {
        const std::lock_guard lock(mutex_);
        open_.push_back(accepted);
      }
      connections.emplace_back([this, accepted] { Serve(accepted); });
    }
    for (std::thread& connection : connections) connection.join();
  });
}

TlsReplies::~TlsReplies() {
  shutdown(listener_, SHUT_RDWR);
  {
    // A request that is never finished, such as a probe's, is waited for no more.
    const std::lock_guard lock(mutex_);
    for (const int socket : open_) shutdown(socket, SHUT_RDWR);
  }
  thread_.join();
  close(listener_);
}

void TlsReplies::Answer(const std::string& path, std::string reply, End end) {
  const std::lock_guard lock(mutex_);
  replies_[path] = {std::move(reply), end};
}

void TlsReplies::Serve(int socket) {
  const std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context_.get()), SSL_free);
  SSL_set_fd(tls.get(), socket);
  std::string request;
  const auto read_until = [&](const auto& done) {
    char buffer[4096];
    while (!done()) {
      const int got = SSL_read(tls.get(), buffer, sizeof buffer);
      if (got <= 0) return false;
      request.append(buffer, got);
    }
    return true;
  };
  const auto headers_end = [&] { return request.find("\r\n\r\n"); };
  std::pair<std::string, End> reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
                                    End::kCloseNotify};
  if (SSL_accept(tls.get()) == 1 && read_until([&] { return headers_end() != request.npos; })) {
    const std::size_t length_at = request.find("Content-Length: ");
    const std::size_t body = headers_end() + 4;
    const std::size_t length =
        length_at < body ? std::stoul(request.substr(length_at + 16)) : std::size_t{0};
    const std::size_t path_at = request.find(' ') + 1;
    const std::string path = request.substr(path_at, request.find(' ', path_at) - path_at);
    if (read_until([&] { return request.size() >= body + length; })) {
      {
        const std::lock_guard lock(mutex_);
        if (const auto found = replies_.find(path); found != replies_.end()) reply = found->second;
      }
      SSL_write(tls.get(), reply.first.data(), static_cast<int>(reply.first.size()));
      if (reply.second == End::kCloseNotify) SSL_shutdown(tls.get());
    }
  }
  const std::lock_guard lock(mutex_);
  std::erase(open_, socket);
  close(socket);
}

}  // namespace zv::test
