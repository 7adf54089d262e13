#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace dovecart {

// Raised when bytes cannot be converted; the message names the offset of the first bad byte.
class GbkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// UTF-8 -> GBK (code page 936). Throws GbkError for invalid UTF-8 or characters GBK lacks.
std::string Utf8ToGbk(std::string_view utf8);
// GBK -> UTF-8. Throws GbkError for byte sequences that are not GBK.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 -> GB18030: byte for byte GBK for every GBK character, and a form for every other one,
// so only invalid UTF-8 throws GbkError.
std::string Utf8ToGb18030(std::string_view utf8);

// Converts many short pieces (the lines of a large file) to UTF-8 with one conversion
// descriptor. Throws GbkError for bytes that are not of the source encoding; converting UTF-8
// checks it.
class ToUtf8Converter {
 public:
  // `from`: "GB18030" or "UTF-8".
  explicit ToUtf8Converter(const char* from);
  ~ToUtf8Converter();
  ToUtf8Converter(const ToUtf8Converter&) = delete;
  ToUtf8Converter& operator=(const ToUtf8Converter&) = delete;
  std::string operator()(std::string_view bytes);
  // The same into `out`, whose storage is reused from piece to piece.
  void Convert(std::string_view bytes, std::string& out);

 private:
  void* cd_;
  const char* from_;
};

}  // namespace dovecart
