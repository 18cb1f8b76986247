// Linked into every Lensio test program: GStreamer, GLib and the toolkit keep
// their registries, type systems and caches for the life of the process, and
// the sound server's client library its context once the devices were listed.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6Core\nleak:libQt6Gui\nleak:libQt6Widgets\nleak:libfontconfig\nleak:libfreetype\n"
           "leak:libglib\nleak:libgobject\nleak:libgstreamer\nleak:libgstbase\nleak:libgstvideo\n"
           "leak:libgstaudio\nleak:libgstpbutils\nleak:libgstlibav\nleak:libavcodec\nleak:libgstcoreelements\n"
           "leak:libpulse\n";
}
