#include "tests/widgets/online_service.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "platform/os/files.h"

namespace zv::test {
namespace {

template <auto kFree, class T>
auto Own(T* object) {
  if (!object) throw std::runtime_error("cannot make a certificate");
  return std::unique_ptr<T, decltype(kFree)>(object, kFree);
}

// With a new self-signed certificate for 127.0.0.1, which it writes to the file.
std::unique_ptr<httplib::Server> MakeTlsServer(const std::string& certificate_file) {
  constexpr long kDay = 86400;
  const auto key = Own<EVP_PKEY_free>(EVP_EC_gen("P-256"));
  const auto certificate = Own<X509_free>(X509_new());
  X509* const x509 = certificate.get();
  X509_set_version(x509, X509_VERSION_3);
  X509_gmtime_adj(X509_getm_notBefore(x509), -kDay);
  X509_gmtime_adj(X509_getm_notAfter(x509), kDay);
  X509_set_pubkey(x509, key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x509), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("test"), -1, -1, 0);
  X509_set_issuer_name(x509, X509_get_subject_name(x509));
  const auto address = Own<X509_EXTENSION_free>(
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1"));
  X509_add_ext(x509, address.get(), -1);
  X509_sign(x509, key.get(), EVP_sha256());
  PEM_write_bio_X509(Own<BIO_free>(BIO_new_file(certificate_file.c_str(), "w")).get(), x509);
  return std::make_unique<httplib::SSLServer>(x509, key.get());
}

}  // namespace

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

}  // namespace zv::test
