// Fuzzes the slide package reader: each input is written to a package file
// and unpacked into a fresh folder, which is removed afterwards. The log goes
// to the same temporary folder.
#include "client/classroom/SlidePackage.h"
#include "client/core/DocRecords.h"
#include "client/core/TextHelpers.h"

#include "fuzz/support/FuzzTempRoot.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path g_root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_root = fuzzsupport::MakeTempRoot("slides");
    setenv("KIRAVO_DATA_ROOT", (g_root.string() + "/").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path package = g_root / "1234";
    const fs::path out = g_root / "1234_p";
    {
        std::ofstream file(package, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    DocPageList pages;
    pages.m_total = 7;
    const bool ok = UnpackSlidePackage(Utf8ToWideString(package.string()), L"", pages);
    if (ok) {
        // Every page is a file of the slide folder.
        if (pages.m_current != 1 || pages.m_total != pages.m_paths.size())
            abort();
        for (const std::wstring& path : pages.m_paths) {
            const fs::path p(WideToUtf8String(path));
            if (p.parent_path() != out || !fs::is_regular_file(p))
                abort();
        }
    } else if (pages.m_total != 0 || pages.m_current != 0 || !pages.m_paths.empty()) {
        abort();
    }
    // Nothing but the package, its folder and the log lands beside them.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(g_root, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != "1234" && name != "1234_p" && name != "Marlox")
            abort();
    }
    for (const auto& entry : fs::directory_iterator(out, ec))
        if (entry.path().filename().string().rfind("Slide", 0) != 0)
            abort();
    fs::remove_all(out, ec);
    return 0;
}
