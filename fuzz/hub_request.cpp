// What dovecart-hub reads from outside: a client's form lines and its codeid, the gateway's
// answer, and the configuration file.

#include <string>

#include "ApiProxy.h"
#include "Config.h"
#include "Fuzz.h"

using namespace hub;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = dovecart::fuzz::Text(data, size);

  // The same bytes are read as a form body, as a gateway answer and as a configuration file.
  for (const std::string& line : SplitFormBody(text)) {
    dovecart::fuzz::Require(!line.empty() && line.find('&') == std::string::npos,
                            "form lines are not empty and hold no separator");
    const std::string_view name = LineName(line), value = LineValue(line);
    dovecart::fuzz::Require(name.size() + value.size() <= line.size(), "name and value fit");
    const std::string decoded = PercentDecode(value);
    // Percent-decoding turns three bytes such as "%41" into one, so the decoded value is never
    // longer than the value.
    dovecart::fuzz::Require(decoded.size() <= value.size(), "decoding never grows");
    if (IsShopName(decoded)) {
      dovecart::fuzz::Require(decoded.size() <= 64, "a shop name has at most 64 bytes");
      for (const char c : decoded)
        dovecart::fuzz::Require(static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\',
                                "a shop name holds nothing that breaks a log line");
    }
  }

  // A nonzero code may come only from text that IsPlatformXml accepts.
  const int refusal = NotCarriedOutCode(text);
  dovecart::fuzz::Require(refusal == 0 || IsPlatformXml(text),
                          "only the platform's XML is a refusal before the method");

  // The text is read as a file named fuzz.conf against a folder that does not exist. Only a
  // successful read is checked.
  const ConfigResult read = ParseConfig(std::string(text), "fuzz.conf", "/nonexistent-folder");
  if (read.ok())
    dovecart::fuzz::Require(!read.config.gateway.empty(), "a usable configuration has a gateway");
  return 0;
}
