#include "common/Gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace dovecart {
namespace {

iconv_t Open(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw GbkError(std::string("no conversion from ") + from + " to " + to);
  }
  return cd;
}

// One conversion on an open descriptor; any byte that does not convert is an error, never
// skipped.
void ConvertInto(iconv_t cd, std::string_view in, std::string& out, const char* to,
                 const char* from) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a failed piece leaves no shift state behind
  // Room enough for most pieces at once (UTF-8 takes at most twice the bytes of GBK text plus a
  // little for four-byte forms), grown when it is not; storage `out` already has is used whole.
  out.resize(std::max(out.capacity(), in.size() * 2 + 16));
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      size_t used = out.size() - outLeft;
      out.resize(out.size() * 2);
      outPtr = out.data() + used;
      outLeft = out.size() - used;
      continue;
    }
    size_t offset = in.size() - inLeft;
    throw GbkError(std::string(errno == EINVAL ? "incomplete " : "invalid ") + from +
                   " sequence at byte " + std::to_string(offset) + " (converting to " + to + ")");
  }
  out.resize(out.size() - outLeft);
}

std::string ConvertWith(iconv_t cd, std::string_view in, const char* to, const char* from) {
  std::string out;
  ConvertInto(cd, in, out, to, from);
  return out;
}

std::string Convert(std::string_view in, const char* to, const char* from) {
  iconv_t cd = Open(to, from);
  try {
    std::string out = ConvertWith(cd, in, to, from);
    iconv_close(cd);
    return out;
  } catch (...) {
    iconv_close(cd);
    throw;
  }
}

}  // namespace

// CP936 is glibc's code page 936 (GBK with the euro sign at 0x80), the system code page of the
// Simplified Chinese setting.
std::string Utf8ToGbk(std::string_view utf8) {
  return Convert(utf8, "CP936", "UTF-8");
}
std::string GbkToUtf8(std::string_view gbk) {
  return Convert(gbk, "UTF-8", "CP936");
}

std::string Utf8ToGb18030(std::string_view utf8) {
  return Convert(utf8, "GB18030", "UTF-8");
}

ToUtf8Converter::ToUtf8Converter(const char* from) : cd_(Open("UTF-8", from)), from_(from) {}

ToUtf8Converter::~ToUtf8Converter() {
  iconv_close(static_cast<iconv_t>(cd_));
}

std::string ToUtf8Converter::operator()(std::string_view bytes) {
  return ConvertWith(static_cast<iconv_t>(cd_), bytes, "UTF-8", from_);
}

void ToUtf8Converter::Convert(std::string_view bytes, std::string& out) {
  ConvertInto(static_cast<iconv_t>(cd_), bytes, out, "UTF-8", from_);
}

}  // namespace dovecart
