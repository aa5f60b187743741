// HTTP on libcurl, built with OpenSSL.
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/os/on_demand/http_backend.h"
#include "platform/os/trace.h"

namespace zv::os {
namespace {

// An Event cannot join libcurl's wait for its sockets, so that wait is cut into steps this long.
constexpr int kPollStepMs = 20;
constexpr long kDefaultProxyPort = 80;
constexpr long kFirstFinalStatus = 200;

// A name without a value keeps libcurl from adding that header by itself.
constexpr const char* kHeaders[] = {"Cache-Control: no-cache", "Pragma: no-cache",
                                    "Connection: close",       "Accept:",
                                    "Content-Type:",           "Expect:"};

HRESULT ToResult(CURLcode code) {
  switch (code) {
    case CURLE_OK: return S_OK;
    case CURLE_OUT_OF_MEMORY: return E_OUTOFMEMORY;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return kHttpInvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kHttpNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kHttpCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return kHttpTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_PEER_FAILED_VERIFICATION: return kHttpSecureFailure;
    case CURLE_WRITE_ERROR: return kHttpResponseTooLarge;
    default: return kHttpConnectionError;
  }
}

class CurlExchange final : public HttpExchange {
 public:
  explicit CurlExchange(const HttpRequest& request)
      : timeout_(request.timeout), room_(request.max_response_size) {}

  ~CurlExchange() override {
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
  }

  HRESULT Prepare(const HttpRequest& request) {
    if (!easy_ || !multi_) return E_OUTOFMEMORY;
    SetTransportOptions();
    SetProxyOptions(request.proxy.value_or(HttpProxy{}));
    SetRequestOptions(request);
    if (refused_option_ != CURLE_OK) return ToResult(refused_option_);
    return curl_multi_add_handle(multi_, easy_) == CURLM_OK ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT AwaitSent(const Event& abort) override {
    const auto sent = [&] { return Info<curl_off_t>(CURLINFO_PRETRANSFER_TIME_T) > 0; };
    const HRESULT result = RunUntil(abort, sent);
    return sent() ? S_OK : result;
  }

  HRESULT AwaitResponse(const Event& abort, HttpResponse& out) override {
    const HRESULT result = RunUntil(abort, [] { return false; });
    out = {};
    const auto status = Info<long>(CURLINFO_RESPONSE_CODE);
    if (status < kFirstFinalStatus) return Failed(result) ? result : kHttpConnectionError;
    out.status = static_cast<DWORD>(status);
    while (const char* cookie = Header("Set-Cookie", out.set_cookies.size())) {
      out.set_cookies.emplace_back(cookie);
    }
    const char* date = Header("Date", 0);
    if (const time_t seconds = date ? curl_getdate(date, nullptr) : -1; seconds >= 0) {
      out.date = ToSystemTime(TimePoint(std::chrono::seconds(seconds)));
    }
    out.body = std::move(body_);
    return result;
  }

 private:
  template <class T>
  void Set(CURLoption option, T value) {
    if (const CURLcode code = curl_easy_setopt(easy_, option, value)) refused_option_ = code;
  }

  template <class T>
  T Info(CURLINFO what) const {
    T value{};
    curl_easy_getinfo(easy_, what, &value);
    return value;
  }

  const char* Header(const char* name, std::size_t index) const {
    constexpr int kLastRequest = -1;
    curl_header* header = nullptr;
    const CURLHcode found =
        curl_easy_header(easy_, name, index, CURLH_HEADER, kLastRequest, &header);
    return found == CURLHE_OK ? header->value : nullptr;
  }

  void SetTransportOptions() {
    Set(CURLOPT_PROTOCOLS_STR, "http,https");
    Set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_QUICK_EXIT, 1L);  // An abort does not wait for a name to be resolved.
    // The time-out is kept on the layer's clock, and libcurl's own must not come first.
    Set(CURLOPT_CONNECTTIMEOUT_MS, long{INT32_MAX});
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) Set(CURLOPT_CAINFO, file);
    Set(CURLOPT_SSL_CTX_FUNCTION, &OnTlsContext);
    Set(CURLOPT_SSL_CTX_DATA, this);
    Set(CURLOPT_HEADERFUNCTION, &OnHeader);
    Set(CURLOPT_HEADERDATA, this);
    Set(CURLOPT_WRITEFUNCTION, &OnBody);
    Set(CURLOPT_WRITEDATA, this);
  }

  // Empty texts too, since libcurl falls back on the system's variables for what is not set.
  void SetProxyOptions(const HttpProxy& proxy) {
    Set(CURLOPT_PROXY, proxy.address.c_str());
    Set(CURLOPT_PROXYPORT, kDefaultProxyPort);
    Set(CURLOPT_NOPROXY, proxy.bypass.c_str());
    if (proxy.user.empty()) return;
    Set(CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
    Set(CURLOPT_PROXYUSERNAME, proxy.user.c_str());
    Set(CURLOPT_PROXYPASSWORD, proxy.password.c_str());
  }

  void SetRequestOptions(const HttpRequest& request) {
    Set(CURLOPT_URL, request.url.c_str());
    Set(CURLOPT_USERAGENT, request.user_agent.c_str());
    for (const char* header : kHeaders) {
      curl_slist* const longer = curl_slist_append(headers_, header);
      if (!longer) throw std::bad_alloc();
      headers_ = longer;
    }
    Set(CURLOPT_HTTPHEADER, headers_);
    if (!request.cookie.empty()) {
      std::string cookie(request.cookie);
      Set(CURLOPT_COOKIE, cookie.c_str());
      explicit_bzero(cookie.data(), cookie.size());
    }
    if (request.body) {
      Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      Set(CURLOPT_POSTFIELDS, request.body->empty() ? "" : request.body->data());
    }
  }

  // Until the condition holds or the exchange has ended.
  template <class Condition>
  HRESULT RunUntil(const Event& abort, const Condition& reached) {
    last_progress_ = Uptime();
    while (!outcome_) {
      if (abort.IsSet()) return E_ABORT;
      Advance();
      if (outcome_ || reached()) break;
      if (Uptime() - last_progress_ >= timeout_) return kHttpTimeout;
      curl_multi_poll(multi_, nullptr, 0, kPollStepMs, nullptr);
    }
    return outcome_.value_or(S_OK);
  }

  void Advance() {
    int count = 0;
    if (curl_multi_perform(multi_, &count) != CURLM_OK) {
      outcome_ = E_FAIL;
    } else if (const CURLMsg* ended = curl_multi_info_read(multi_, &count)) {
      const CURLcode code = ended->data.result;
      if (code != CURLE_OK) trace::Warning("HTTP: {}", curl_easy_strerror(code));
      outcome_ = ToResult(code);
      if (code == CURLE_OK && secure_ && !close_notified_ && EndsWithItsConnection()) {
        trace::Warning("HTTP: the reply is cut: its connection ended without close_notify");
        outcome_ = kHttpConnectionError;
      }
    }
  }

  // As much of the size as there is room for. A count other than the one given makes libcurl end
  // the transfer.
  std::size_t Admit(std::size_t size) {
    const std::size_t admitted = std::min(size, room_);
    room_ -= admitted;
    last_progress_ = Uptime();
    return admitted;
  }

  // A reply that says nothing of its length ends where its connection does, and is whole only
  // when the server says so there: over TLS by close_notify. libcurl takes a bare end of the
  // connection, which anyone on the way can cause, for a clean one, so the alert is watched for
  // here. libcurl makes a context for each connection, so the context can point to its exchange.
  static CURLcode OnTlsContext(CURL* /*easy*/, void* context, void* self) {
    auto* const tls = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_app_data(tls, self);
    SSL_CTX_set_info_callback(tls, &OnTlsEvent);
    static_cast<CurlExchange*>(self)->secure_ = true;
    return CURLE_OK;
  }

  static void OnTlsEvent(const SSL* tls, int where, int alert) {
    constexpr int kAlertDescription = 0xFF;
    const bool read_alert = (where & SSL_CB_READ_ALERT) == SSL_CB_READ_ALERT;
    if (read_alert && (alert & kAlertDescription) == SSL_AD_CLOSE_NOTIFY) {
      auto* const self = static_cast<CurlExchange*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(tls)));
      self->close_notified_ = true;
    }
  }

  // Neither a length nor chunks: only the end of the connection ends the body.
  bool EndsWithItsConnection() const {
    constexpr long kNoContent = 204;
    constexpr long kNotModified = 304;
    const auto status = Info<long>(CURLINFO_RESPONSE_CODE);
    if (status < kFirstFinalStatus || status == kNoContent || status == kNotModified) return false;
    const char* coding = Header("Transfer-Encoding", 0);
    return Info<curl_off_t>(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T) < 0 &&
           !(coding && std::strstr(coding, "chunked"));
  }

  // A header is taken whole or not at all.
  static std::size_t OnHeader(char* /*data*/, std::size_t /*one*/, std::size_t size, void* self) {
    auto& exchange = *static_cast<CurlExchange*>(self);
    return size <= exchange.room_ ? exchange.Admit(size) : 0;
  }

  // The body is kept up to the limit, so that a response cut there still shows what came of it.
  static std::size_t OnBody(char* data, std::size_t /*one*/, std::size_t size, void* self) {
    auto& exchange = *static_cast<CurlExchange*>(self);
    const std::size_t admitted = exchange.Admit(size);
    try {
      exchange.body_.append(data, admitted);
    } catch (const std::bad_alloc&) {  // It must not pass through libcurl.
      return 0;
    }
    return admitted;
  }

  CURL* const easy_ = curl_easy_init();
  CURLM* const multi_ = curl_multi_init();
  curl_slist* headers_ = nullptr;
  CURLcode refused_option_ = CURLE_OK;

  const Duration timeout_;
  Duration last_progress_{};
  std::size_t room_;
  std::string body_;
  std::optional<HRESULT> outcome_;
  bool secure_ = false;
  bool close_notified_ = false;
};

class CurlBackend final : public HttpBackend {
 public:
  HRESULT CreateExchange(const HttpRequest& request,
                         std::unique_ptr<HttpExchange>& out) const override {
    auto exchange = std::make_unique<CurlExchange>(request);
    const HRESULT prepared = exchange->Prepare(request);
    if (Succeeded(prepared)) out = std::move(exchange);
    return prepared;
  }
};

}  // namespace

extern "C" [[gnu::visibility("default")]] const HttpBackend* GetBackend() {
  static const CurlBackend backend;
  return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? &backend : nullptr;
}

}  // namespace zv::os
