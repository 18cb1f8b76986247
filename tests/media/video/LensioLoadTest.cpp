// libLensio.so loads with dlopen into a program that does not link it, has
// every export, and makes and frees an object of each family.
#include "media/common/MediaLog.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <sstream>

namespace {

TEST(LensioLoadTest, LoadsWithDlopenAndHasEveryExport)
{
    void* library = dlopen(KIRAVO_LENSIO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const char* exports[] = {
        "VideoCapture_Create", "VideoCapture_GetDevs",     "VideoCapture_Start",
        "VideoCapture_SetState", "VideoCapture_Preview",   "VideoCapture_ShowPropertyPage",
        "VideoCapture_ChangeScreen", "VideoCapture_Destroy", "VideoRender_Create",
        "VideoRender_Start", "VideoRender_Draw",           "VideoRender_ChangeScreen",
        "VideoRender_Destroy", "Recorder_Create",          "Recorder_Start",
        "Recorder_PutContent", "Recorder_Destroy",
    };
    for (const char* name : exports)
        EXPECT_NE(dlsym(library, name), nullptr) << name;

    using Create = void* (*)();
    using Destroy = void (*)(void*&);
    const char* families[][2] = {{"VideoCapture_Create", "VideoCapture_Destroy"},
                                 {"VideoRender_Create", "VideoRender_Destroy"},
                                 {"Recorder_Create", "Recorder_Destroy"}};
    for (auto& family : families) {
        auto create = reinterpret_cast<Create>(dlsym(library, family[0]));
        auto destroy = reinterpret_cast<Destroy>(dlsym(library, family[1]));
        ASSERT_TRUE(create && destroy);
        void* handle = create();
        EXPECT_NE(handle, nullptr) << family[0];
        destroy(handle);
        EXPECT_EQ(handle, nullptr) << family[1];
    }
    EXPECT_EQ(dlclose(library), 0);

    // Loading opened the library's log and wrote its banner; unloading closed it.
    std::ifstream log(MediaLogPath("Lensio"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str().rfind("--Lensio buildtime = ", 0), 0u) << text.str();
}

} // namespace
