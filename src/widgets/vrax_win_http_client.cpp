#include "src/widgets/vrax_win_http_client.h"

#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "sdk/suite/settings.h"
#include "src/common/siblings.h"

namespace zv {
namespace {

constexpr TextView kProxyKey = u"Connections\\Proxy\\HTTP";  // For HTTPS too.
constexpr DWORD kDefaultProxyPort = 80;
constexpr TextView kPlainScheme = u"http://";
constexpr TextView kSecureScheme = u"https://";

bool HasScheme(TextView url, TextView scheme) {
  return EqualsIgnoreCase(url.substr(0, scheme.size()), scheme);
}

bool IsOn(ISettingsKey& key, TextView name) {
  DWORD value = 0;
  return Succeeded(key.GetDword(name, value)) && value != 0;
}

// False when a value is there but cannot be read.
bool ReadManualProxy(ISettingsKey& key, std::optional<os::HttpProxy>& out) {
  const auto read_or_absent = [](Result read) { return Succeeded(read) || read == rc::kNotFound; };
  Text server;
  if (!read_or_absent(key.GetString(u"Manual_Proxy_Server", server))) return false;
  if (server.empty()) return true;

  DWORD port = kDefaultProxyPort;
  Text user;
  Text password;
  if (!read_or_absent(key.GetDword(u"Manual_Proxy_Port", port)) ||
      !read_or_absent(key.GetString(u"Username", user)) ||
      !read_or_absent(key.GetString(u"Password", password))) {
    return false;
  }
  trace::Verbose("manual proxy {}, port {}, user {}", server, port, user);
  out = {.address = ToUtf8(port == 0 ? server : Concat(server, u":", port))};
  if (!user.empty() && !password.empty()) {
    out->user = ToUtf8(user);
    out->password = ToUtf8(password);
  }
  os::Wipe(password);
  return true;
}

}  // namespace

HRESULT VRAX_WinHttpClient::OpenUrl(TextView user_agent, TextView url) {
  probe_.reset();
  origin_.clear();
  secure_ = HasScheme(url, kSecureScheme);
  if (!secure_ && !HasScheme(url, kPlainScheme)) return os::kHttpInvalidUrl;
  const std::size_t host = (secure_ ? kSecureScheme : kPlainScheme).size();
  url = url.substr(0, url.find_first_of(u"?#"));
  const std::size_t path = std::min(url.find(u'/', host), url.size());
  if (path == host) return os::kHttpInvalidUrl;

  origin_ = url.substr(0, path);
  base_path_ = url.substr(path);
  user_agent_ = user_agent;
  proxy_ = ReadProxySettings().value_or(ProxySettings{});
  return S_OK;
}

std::optional<VRAX_WinHttpClient::ProxySettings> VRAX_WinHttpClient::ReadProxySettings() {
  Ref<ISettingsNotifier> manager;
  Ref<ISettingsKey> key;
  CreateObjectFromModule(ModuleFolder::kShared, kSettingsModule, kSettingsManagerClass, manager);
  if (!manager || Failed(manager->OpenKey(kProxyKey, key))) {
    trace::Verbose("there are no proxy settings");
    return std::nullopt;
  }
  ProxySettings settings{.auto_detect = IsOn(*key, u"Auto_Detect_DHCP_Enabled")};
  if (IsOn(*key, u"Auto_Config_Enabled")) key->GetString(u"Auto_Config_URL", settings.script_url);
  if (IsOn(*key, u"Manual_Proxy_Enabled") && !ReadManualProxy(*key, settings.manual)) {
    trace::Warning("the manual proxy's settings cannot be read; using no proxy");
    return std::nullopt;
  }
  return settings;
}

std::optional<os::HttpProxy> VRAX_WinHttpClient::ChooseProxy() const {
  if (proxy_.auto_detect) {
    if (auto detected = os::DetectProxy(secure_)) return detected;
  }
  if (!proxy_.script_url.empty()) {
    trace::Warning("this platform evaluates no proxy script; passing over it");
  }
  return proxy_.manual;
}

HRESULT VRAX_WinHttpClient::Get(TextView path, std::string_view cookie, os::HttpResponse& out) {
  return SendRequest(path, {.cookie = cookie}, out);
}

HRESULT VRAX_WinHttpClient::Post(TextView path, std::string_view body, os::HttpResponse& out) {
  return SendRequest(path, {.body = body}, out);
}

HRESULT VRAX_WinHttpClient::Probe() {
  const HRESULT started = Start({}, {}, probe_);
  return Failed(started) ? started : probe_->AwaitSent(abort_);
}

HRESULT VRAX_WinHttpClient::Start(TextView path, os::HttpRequest request,
                                  std::unique_ptr<os::HttpExchange>& out) {
  if (origin_.empty()) return E_UNEXPECTED;
  const Text object = Concat(base_path_, path);
  request.url = ToUtf8(Concat(origin_, object.starts_with(u'/') ? u"" : u"/", object));
  request.user_agent = ToUtf8(user_agent_);
  request.proxy = ChooseProxy();
  request.timeout = kTimeout;
  request.max_response_size = kMaxResponseSize;
  return os::HttpExchange::Create(request, out);
}

HRESULT VRAX_WinHttpClient::SendRequest(TextView path, os::HttpRequest request,
                                        os::HttpResponse& out) {
  out = {};
  std::unique_ptr<os::HttpExchange> exchange;
  HRESULT result = Start(path, std::move(request), exchange);
  if (Succeeded(result)) result = exchange->AwaitResponse(abort_, out);
  trace::Info("request for {}{}: status {}, {}", base_path_, path, out.status, trace::Code{result});
  return result;
}

}  // namespace zv
