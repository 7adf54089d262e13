#pragma once

#include <string>
#include <string_view>

namespace dovecart {

// Puts `bytes` in place of the file `target` so that at every moment `target` is either the
// whole old file or the whole new one: the bytes go to `temporary` (in the same folder), are
// flushed to disk, take the old file's permissions, and the temporary file is then renamed over
// the target in one step. Gives an empty text on success, otherwise what failed; the target is
// untouched then and the temporary file removed.
std::string ReplaceFileAtomically(const std::string& target, const std::string& temporary,
                                  std::string_view bytes);

}  // namespace dovecart
