// The online service's protocol for one account widget: log in, fetch the summary, fetch a
// single-sign-on token. A feed serves one refresh or token request, on one thread.
#pragma once

#include "src/widgets/vrax_win_http_client.h"
#include "src/widgets/zv_secure_memory_helper.h"

namespace zv {

class QorWidgetFeed {
 public:
  static constexpr DWORD kNoStatus = 0;

  QorWidgetFeed(DWORD widget_id, const os::Event& abort) : widget_id_(widget_id), client_(abort) {}

  // Fails only for want of a setting. A host that cannot be reached shows in the requests.
  HRESULT Configure();

  // Takes the session cookie from the response, if it has one.
  HRESULT Login(std::string_view name, std::string_view password, std::string_view line_end,
                std::string& reply);

  // Both send the cookie. A response without the token is no failure.
  HRESULT GetData(std::string& reply);
  HRESULT GetToken(Text& token);

  // Of the last request, whether or not it succeeded; kNoStatus when the server did not answer it.
  DWORD status() const { return status_; }

  const SecureStringA& cookie() const { return cookie_; }
  void set_cookie(SecureStringA cookie) { cookie_ = std::move(cookie); }

  // The server's time of the last data response.
  const SystemTime& date() const { return date_; }
  void set_date(const SystemTime& date) { date_ = date; }

 private:
  void Connect();

  const DWORD widget_id_;
  Text base_url_;
  Text auth_url_;
  Text request_url_;
  Text token_url_;
  Text cookie_name_;
  Text token_name_;

  SecureStringA cookie_;
  SystemTime date_;
  DWORD status_ = kNoStatus;
  VRAX_WinHttpClient client_;
};

}  // namespace zv
