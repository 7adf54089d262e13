#pragma once

#include <string>
#include <string_view>

namespace hub {

// The two codes of the hub's own error answers. The client decides on them whether a call may
// have reached the platform, so each says one thing only:
//   hub.not-forwarded  the call did not reach and never will reach the gateway (safe to repeat);
//   hub.no-answer      the call was, or may have been, sent to the gateway and no usable answer
//                      of the platform came back (the platform may have carried it out).
inline constexpr std::string_view kNotForwarded = "hub.not-forwarded";
inline constexpr std::string_view kNoAnswer = "hub.no-answer";

// The answer the client's error path reads, shaped as the platform's own:
// <error_response><code>…</code><msg>…</msg></error_response>.
std::string ErrorResponse(std::string_view code, const std::string& message);

}  // namespace hub
