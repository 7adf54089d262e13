#pragma once

#include <string>

namespace tools {

// Text for an XML element: `&`, `<` and `>` escaped, every other byte as it is (UTF-8 passes
// through). The simulator's platform answers and the hub's own error answers both use it.
std::string XmlText(const std::string& text);

}  // namespace tools
