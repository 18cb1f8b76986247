// The environment of a benchmark program that opens windows or stores data:
// its data below a fresh temporary folder and Qt's offscreen platform, set
// before anything reads them.
#pragma once

#include <cstdlib>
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
        if (const char* dir = mkdtemp(pattern.data()))
            setenv("KIRAVO_DATA_ROOT", dir, 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
};

} // namespace benchsupport
