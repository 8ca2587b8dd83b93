#pragma once

#include <string>
#include <vector>

// The items of a comma-separated developer-switch value, empty ones included ("a,,b" has three,
// "" has one): an empty item is a typing error the caller reports, not "nothing".
inline std::vector<std::string> splitCommaList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) {
      return items;
    }
    start = comma + 1;
  }
}
