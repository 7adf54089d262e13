#include "common/Endpoints.h"

#include "crypto/Encode64.h"

namespace dovecart {
namespace {

// Callers append paths that begin with "/", so a stored trailing slash would double it.
std::string BaseAddress(std::string value) {
  while (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

}  // namespace

Endpoints LoadEndpoints(const std::function<std::string(int)>& getPara) {
  Endpoints e;
  e.login = BaseAddress(getPara(100));
  e.personal = BaseAddress(getPara(101));
  e.portal = BaseAddress(getPara(102));
  e.trade = BaseAddress(getPara(103));
  e.tmallTrade = BaseAddress(getPara(104));
  e.tradeArchive = BaseAddress(getPara(105));
  e.unitBuyerTrade = BaseAddress(getPara(106));
  e.buyerTrade = BaseAddress(getPara(107));
  e.logistics = BaseAddress(getPara(108));
  e.oauth = BaseAddress(getPara(109));
  e.service = BaseAddress(getPara(110));
  // "DOROVU.asp" is appended directly, so the decoded address keeps its trailing slash.
  e.tipsBase = Decode64(Decode64(getPara(111)));
  e.webHost = BaseAddress(getPara(112));
  e.helpPage = getPara(113);
  e.webSite = getPara(114);
  e.feedbackMail = getPara(115);
  return e;
}

std::string HostOf(const std::string& baseAddress) {
  std::string_view rest(baseAddress);
  size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  size_t stop = rest.find_first_of("/?#");
  return std::string(rest.substr(0, stop));
}

}  // namespace dovecart
