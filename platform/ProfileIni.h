// INI ("profile") files read the way the Windows profile functions read them:
// sections and keys compared without regard to ASCII case, blanks around keys
// and values dropped, one pair of matching quotes around a value removed,
// lines starting with ';' ignored, the first section and key of a name win.
// The file is read again on every call. UTF-8 (with or without a byte-order
// mark) and UTF-16 with a byte-order mark are accepted; results are UTF-8.
//
// Not done here: writing profile files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The value of the key, or nothing when the file, section or key is missing.
std::optional<std::string> ReadProfileString(const std::string& path, const std::string& section,
                                             const std::string& key);

// The key names of the section in file order; empty when it is missing.
std::vector<std::string> ReadProfileSectionKeys(const std::string& path, const std::string& section);

} // namespace platform
