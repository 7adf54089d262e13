#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dovecart {

// Signing and reading of open-platform calls. All texts are UTF-8.

// The lines "name=value" sorted by whole line with letter case ignored, followed by the line
// "sign=" + the MD5 (32 upper-case hex digits) of secret + the sorted lines without any "=" or
// line break + secret.
std::vector<std::string> SignApiParams(std::vector<std::string> lines, std::string_view appSecret);

// Any answer holding "<error_response>".
bool IsApiErrorAnswer(std::string_view answer);
// Whether the answer is the platform's XML: one `<…_response>` element (`<error_response>`
// included) after an optional declaration, closed again. A maintenance page or a cut answer is
// not.
bool IsPlatformAnswer(std::string_view answer);
// msg, sub_code and sub_msg of an error answer joined by ","; a missing part reads as empty.
std::string ApiErrorSummary(std::string_view answer);

// The seller nick as the "codeid" value: trimmed, every byte of 128 or more and each of
// space # % * + < > as "%" + two upper-case hex digits, everything else unchanged.
std::string EncodeCodeId(std::string_view nick);

// What the proxy post gives for every failure of its own.
inline constexpr std::string_view kSyntheticErrorAnswer =
    "<error_response><msg>与淘宝网络通讯错误，请稍后重试.</msg></error_response>";

}  // namespace dovecart
