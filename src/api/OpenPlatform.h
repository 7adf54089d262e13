#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace dovecart {

// How far a call got: an answer came back; the call provably never reached the platform (the
// connection failed before the request left, or the proxy refused it without forwarding); or it
// may have reached the platform without a usable answer coming back (a time-out after sending, a
// broken transfer, an error page).
enum class ApiDelivery { Answered, NotSent, MaybeSent };

struct ApiCallResult {
  std::string answer;  // the platform's XML, or the synthetic error answer for a failed post
  ApiDelivery delivery = ApiDelivery::Answered;
  std::string problem;  // what went wrong on the way, in the transport's words
};

// What another feature (the shipping run) asks of the open platform. The API feature implements
// it over the maker's service proxy; app/Features.cpp hands it over in the API way.
class OpenPlatform {
 public:
  virtual ~OpenPlatform() = default;
  // Loads the chosen seller account's session key, refresh token and application key and
  // chooses the secret; warns and gives false when one of them is missing.
  virtual bool LoadSellerApiCredentials() = 0;
  // Signs the method lines with the common lines and posts them through the proxy; gives the
  // answer (the synthetic error answer for any failure of the post). Echoes go to the memo
  // with the secrets masked.
  virtual std::string CallApi(const std::string& method, std::vector<std::string> methodLines) = 0;
  // The same call, telling how far it got when it failed.
  virtual ApiCallResult Call(const std::string& method, std::vector<std::string> methodLines) = 0;
  // The box of an error answer after the prefix ("发货失败." / "下载失败.").
  virtual void ReportApiError(const QString& prefix, std::string_view answer) = 0;
  // Refreshes the quota panel.
  virtual void GetFlow() = 0;
  // The secrets loaded so far, which no stored or shown message may hold in full.
  virtual std::vector<std::string> Secrets() const = 0;
};

}  // namespace dovecart
