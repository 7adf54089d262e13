#pragma once

// The simulated open platform behind the maker's service proxy: reading a proxy post, checking
// its signature and answering the three methods Dovecart calls, as XML. Free of any HTTP.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Data.h"
#include "shared/XmlText.h"

namespace marketsim {

// The parameters of a call, in the order they came. Values are taken as they stand (the proxy
// post sends them unencoded); "codeid" alone arrives percent-encoded and is decoded.
using ApiParams = std::vector<std::pair<std::string, std::string>>;
ApiParams ParseApiForm(const std::string& body);
std::string ParamOf(const ApiParams& params, const std::string& name);
bool HasParam(const ApiParams& params, const std::string& name);
std::string PercentDecode(const std::string& text);

// The platform's signature of a call: every parameter but sign, codeid and qxversion, sorted by
// name, name and value joined (an "=" inside a value dropped, as the client signs it), the
// secret before and after, MD5 in upper-case hex.
std::string ExpectedSignature(const ApiParams& params, const std::string& secret);

// One call the platform saw.
struct ApiCall {
  std::string method, appKey, session, sign;
  bool signatureOk = false;  // the signature checked with the secret of the call's key
  std::string shop;          // the shop the session key belongs to ("" when none)
  bool hasCodeId = false;
  std::string codeid;  // decoded
  bool hasVersion = false;
  std::string qxversion;
  std::string tid;                 // shipping calls
  std::string errorCode;           // the sub_code answered; "" for a normal answer
  std::vector<std::string> lines;  // "name=value" as they came
};

// An error answer: code, msg, sub_code, sub_msg.
std::string ErrorResponse(int code, const std::string& msg, const std::string& subCode,
                          const std::string& subMsg);

// The platform's status key of a trade status code, and the code of a key (-1: unknown).
std::string ApiStatusKey(int code);
int ApiStatusCode(const std::string& key);

// Text for an XML element: & < > escaped.
using tools::XmlText;

// The receiver address as the platform gives it: province, city, district and street.
std::string ApiAddress(const Receiver& receiver);

// The company codes the platform ships with and the courier name of each ("OTHER" included).
std::string CourierOfCompanyCode(const std::string& code);

}  // namespace marketsim
