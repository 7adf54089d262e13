/*
 * Escapes text for an XML element by replacing each ampersand and angle bracket with its entity
 * and copying every other byte unchanged.
 */
#include "shared/XmlText.h"

namespace tools {

std::string XmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tools
