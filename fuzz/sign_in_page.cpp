// The page in the sign-in browser: its address on the first line, its text after it.

#include <QString>

#include "Fuzz.h"
#include "web/SignInPage.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Endpoints endpoints = fuzz::OneHostEndpoints();
  const std::string_view input = fuzz::Text(data, size);
  const std::size_t newline = input.find('\n');
  const std::string_view url = input.substr(0, newline);
  const std::string_view text =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  (void)ClassifySignInPage(endpoints,
                           QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                           QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  return 0;
}
