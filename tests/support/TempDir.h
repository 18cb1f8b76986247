// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiravo-test-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        m_path = made ? made : pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_keep)
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, ending in '/'.
    std::string Path() const { return m_path + "/"; }
    std::wstring WPath() const { return std::wstring(m_path.begin(), m_path.end()) + L"/"; }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::string full = Path() + name;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << bytes;
        return full;
    }

    // Leaves the folder behind, for a look at what a failed test wrote.
    void Keep() { m_keep = true; }

private:
    std::string m_path;
    bool m_keep = false;
};

// The whole file; empty when it cannot be read.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace testsupport
