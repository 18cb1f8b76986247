// Sonvia loads the media libraries from its own folder when first used and
// unloads them with itself; a missing video library leaves the sound working.
#include "sonvia/Sonvia.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool IsLoaded(const std::string& path)
{
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (lib)
        dlclose(lib);
    return lib != nullptr;
}

using Names = wchar_t[10][128];

struct LoadCase
{
    const char* what;
    std::string folder;
};

void LoadUseAndUnload(const std::string& folder)
{
    const std::string sonviaPath = folder + "libSonvia.so";
    const std::string lensioPath = folder + "libLensio.so";
    const std::string tunvexPath = folder + "libTunvex.so";
    const bool haveLensio = access(lensioPath.c_str(), F_OK) == 0;

    void* sonvia = dlopen(sonviaPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(sonvia, nullptr) << dlerror();
    EXPECT_FALSE(IsLoaded(tunvexPath)); // nothing before the first handle
    auto create = reinterpret_cast<decltype(&Sonvia_Create)>(dlsym(sonvia, "Sonvia_Create"));
    auto close = reinterpret_cast<decltype(&Sonvia_Close)>(dlsym(sonvia, "Sonvia_Close"));
    auto cameras = reinterpret_cast<decltype(&Sonvia_QueryCameras)>(dlsym(sonvia, "Sonvia_QueryCameras"));
    auto mics = reinterpret_cast<decltype(&Sonvia_QueryAudioCapDevs)>(dlsym(sonvia, "Sonvia_QueryAudioCapDevs"));
    ASSERT_TRUE(create && close && cameras && mics);

    void* handle = create();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(IsLoaded(tunvexPath));
    EXPECT_EQ(IsLoaded(lensioPath), haveLensio);
    Names names;
    EXPECT_EQ(mics(handle, names), 1);
    long cameraCount = cameras(handle, names);
    // Beside the stand-in: twelve cameras, ten listed; beside the built video
    // library: its two test cameras; without one: said so, list zeroed.
    const bool fake = folder == KIRAVO_SONVIA_FAKE_DIR;
    EXPECT_EQ(cameraCount, !haveLensio ? -4 : fake ? 10 : 2);
    EXPECT_EQ(names[0][0] != L'\0', haveLensio);
    // The join is recorded in Sonvia's log (nothing is sent).
    auto join = reinterpret_cast<decltype(&Sonvia_Room_Join)>(dlsym(sonvia, "Sonvia_Room_Join"));
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join(handle, 1001, 4, 77, 0x0100007F, 5000, 3, 0, 0, -1, nullptr, nullptr, 640, 480, 15, 0, nullptr), 0);
    close(handle);
    EXPECT_EQ(handle, nullptr);

    EXPECT_EQ(dlclose(sonvia), 0);
    const char* root = getenv("KIRAVO_DATA_ROOT");
    ASSERT_NE(root, nullptr);
    std::ifstream log(std::string(root) + "/Marlox/Kiravo/Log/Sonvia.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str().rfind("--Sonvia buildtime = ", 0), 0u) << text.str();
    EXPECT_NE(text.str().find("Info: Sonvia: join room 77 user 1001 role 4 stream server 127.0.0.1:5000 id 3, "
                              "640x480 15 fps 240 kbps\r\n"),
        std::string::npos)
        << text.str();
    EXPECT_FALSE(IsLoaded(sonviaPath));
    EXPECT_FALSE(IsLoaded(tunvexPath));
    EXPECT_FALSE(IsLoaded(lensioPath));
}

TEST(SonviaLoadTest, BesideTheStandInVideoLibrary)
{
    LoadUseAndUnload(KIRAVO_SONVIA_FAKE_DIR);
}

TEST(SonviaLoadTest, BesideTheBuiltMediaLibraries)
{
    LoadUseAndUnload(KIRAVO_SONVIA_DIR);
}

} // namespace
