// GStreamer's one start per process and the switch to the test sources.
#include "platform/media/GstStart.h"

#include <gst/gst.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace platform::media {

bool UseTestMedia()
{
    const char* media = std::getenv("KIRAVO_MEDIA");
    return media && std::strcmp(media, "test") == 0;
}

bool StartGStreamer(std::string* error)
{
    static std::once_flag once;
    static bool started = false;
    static std::string reason;
    std::call_once(once, [] {
        GError* err = nullptr;
        started = gst_init_check(nullptr, nullptr, &err);
        // GStreamer cannot be started again once unloaded, so it stays loaded
        // (with GLib under it) when the library that started it is unloaded.
        if (started)
            dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        if (!started)
            reason = err ? err->message : "gst_init_check failed";
        if (err)
            g_error_free(err);
    });
    if (!started && error)
        *error = reason;
    return started;
}

} // namespace platform::media
