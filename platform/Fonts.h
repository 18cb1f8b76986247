// Installed font families, as the system's font configuration lists them.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Family names (UTF-8) in the order the font configuration reports them;
// a family may be reported more than once. Empty when none can be listed.
std::vector<std::string> EnumerateFontFamilies();

} // namespace platform
