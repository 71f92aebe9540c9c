#pragma once

#include <string_view>

namespace geosim {

// True for a D-Bus error name: two or more dot-separated elements of
// [A-Za-z0-9_], none starting with a digit, at most 255 bytes.
bool isValidErrorName(std::string_view name);

} // namespace geosim
