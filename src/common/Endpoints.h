#pragma once

#include <string>

namespace dovecart {

// Base addresses ("scheme://host[:port]", no trailing slash) of every outside role; the settings
// hold them (LoadEndpoints in store/Config.h reads them).
struct Endpoints {
  std::string login;           // 100 marketplace login host (HTTPS)
  std::string personal;        // 101 personal-page host
  std::string portal;          // 102 portal host
  std::string trade;           // 103 trade host
  std::string tmallTrade;      // 104 Tmall trade host
  std::string tradeArchive;    // 105 trade archive host
  std::string unitBuyerTrade;  // 106 unit buyer trade host
  std::string buyerTrade;      // 107 buyer trade host
  std::string logistics;       // 108 logistics host
  std::string oauth;           // 109 OAuth host (HTTPS)
  std::string service;         // 110 maker's service host
  std::string tipsBase;        // 111 tips base address (decoded; "DOROVU.asp" is appended to it)
  std::string webHost;         // 112 maker's web host
  std::string helpPage;        // 113
  std::string webSite;         // 114
  std::string feedbackMail;    // 115
};

// The host (with port) of a base address: "http://127.0.0.1:8080" -> "127.0.0.1:8080".
std::string HostOf(const std::string& baseAddress);

}  // namespace dovecart
