// The environment of a benchmark program that opens windows or stores data:
// its data below a fresh temporary folder and Qt's offscreen platform, set
// before anything reads them. The folder goes when the program ends, so
// runs leave nothing behind in /tmp.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace benchsupport {

// Made as a global of the benchmark's file; `name` marks its temporary
// folder (/tmp/kiravo-<name>-XXXXXX).
struct BenchEnv
{
    explicit BenchEnv(const char* name)
    {
        std::string pattern = std::string("/tmp/kiravo-") + name + "-XXXXXX";
        if (const char* dir = mkdtemp(pattern.data())) {
            m_folder = dir;
            setenv("KIRAVO_DATA_ROOT", dir, 1);
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    ~BenchEnv()
    {
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
    }
    BenchEnv(const BenchEnv&) = delete;
    BenchEnv& operator=(const BenchEnv&) = delete;

    std::string m_folder;
};

} // namespace benchsupport
