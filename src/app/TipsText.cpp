/*
 * Turns the tips file's bytes into its first line as UTF-8, or nothing when that line is not GBK.
 */
#include "app/TipsText.h"

#include "common/Gbk.h"

namespace dovecart {

std::optional<std::string> TipsLine(std::string_view fileBytes) {
  const std::string_view line = fileBytes.substr(0, fileBytes.find_first_of("\r\n"));
  try {
    return GbkToUtf8(line);
  } catch (const GbkError&) {
    return std::nullopt;
  }
}

}  // namespace dovecart
