// A fuzz target's own temporary folder: made once when the run starts and
// removed when the process exits, so runs side by side never share files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzsupport {

inline std::filesystem::path& TempRootPath()
{
    static std::filesystem::path root;
    return root;
}

// Makes <temp>/kiravo-fuzz-<name>-XXXXXX and returns it; aborts if it
// cannot, since no input could be tried without it.
inline const std::filesystem::path& MakeTempRoot(const char* name)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("kiravo-fuzz-") + name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        abort();
    TempRootPath() = pattern;
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(TempRootPath(), ec);
    });
    return TempRootPath();
}

} // namespace fuzzsupport
