#include "src/widgets/qor_widget_feed.h"

#include "platform/os/protection.h"
#include "platform/os/trace.h"
#include "sdk/suite/widget_settings.h"
#include "src/common/siblings.h"
#include "src/common/zv_version.h"

namespace zv {
namespace {

using namespace std::string_view_literals;

constexpr DWORD kNotModified = 304;

// A response whose cookies are wiped when it goes.
struct Response : os::HttpResponse {
  ~Response() {
    for (std::string& cookie : set_cookies) os::Wipe(cookie);
  }

  // The first cookie that contains the name, without its attributes.
  std::optional<std::string_view> FindCookie(std::string_view name) const {
    for (const std::string_view cookie : set_cookies) {
      if (cookie.find(name) != cookie.npos) return cookie.substr(0, cookie.find(';'));
    }
    trace::Info("the response sets no {}", name);
    return std::nullopt;
  }
};

}  // namespace

HRESULT QorWidgetFeed::Configure() {
  const auto settings = GetHostComponent<IWidgetSettings>(kWidgetSettingsComponent);
  if (!settings) return E_FAIL;
  Ref<ISettingsKey> key;
  if (const Result opened = settings->OpenKey(WidgetSettingsPath(widget_id_), key);
      Failed(opened)) {
    return ResultToHResult(opened);
  }
  const std::pair<TextView, Text*> values[] = {
      {u"BaseURL", &base_url_},        {u"AuthURL", &auth_url_},
      {u"RequestURL", &request_url_},  {u"CookieName", &cookie_name_},
      {u"QBXTokenName", &token_name_}, {u"TokenURL", &token_url_}};
  for (const auto& [name, value] : values) {
    if (Failed(key->GetString(name, *value))) {
      trace::Error("widget {} lacks the setting {}", widget_id_, name);
      return E_FAIL;
    }
  }
  Connect();
  return S_OK;
}

void QorWidgetFeed::Connect() {
  const Text agent = Concat(GetBrandName(), u" v", GetMajorVersion(), u".", GetMinorVersion());
  HRESULT result = client_.OpenUrl(agent, base_url_);
  if (Succeeded(result)) result = client_.Probe();
  if (Failed(result)) {
    trace::Warning("widget {} has no server: {}", widget_id_, trace::Code{result});
  }
}

HRESULT QorWidgetFeed::Login(std::string_view name, std::string_view password,
                             std::string_view line_end, std::string& reply) {
  // The services expect it so: nothing is encoded, and the terminating zero is sent along.
  const SecureStringA body({"un=", name, "&pw=", password, line_end, "\0"sv});
  Response response;
  const HRESULT result = client_.Post(auth_url_, body.view(), response);
  status_ = response.status;
  reply = std::move(response.body);
  if (Failed(result)) return result;
  if (const auto cookie = response.FindCookie(ToUtf8(cookie_name_))) {
    cookie_ = SecureStringA({*cookie});
  }
  return S_OK;
}

HRESULT QorWidgetFeed::GetData(std::string& reply) {
  Response response;
  const HRESULT result = client_.Get(request_url_, cookie_.view(), response);
  status_ = response.status;
  // Not modified has no body, and leaves the caller's as it was.
  const bool has_body = status_ != kNotModified;
  if (has_body) reply.clear();
  if (!response.date) return Failed(result) ? result : os::kHttpHeaderNotFound;
  date_ = *response.date;
  if (has_body) reply = std::move(response.body);
  return result;
}

HRESULT QorWidgetFeed::GetToken(Text& token) {
  Response response;
  const HRESULT result = client_.Get(token_url_, cookie_.view(), response);
  status_ = response.status;
  if (status_ == kNoStatus) return result;  // The body is of no interest, nor is its failure.
  const std::string name = ToUtf8(token_name_);
  if (const auto cookie = response.FindCookie(name)) {
    token = FromUtf8(cookie->substr(std::min(name.size(), cookie->size())));
  }
  return S_OK;
}

}  // namespace zv
