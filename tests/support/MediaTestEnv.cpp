// Linked into the test programs that load the audio library: the test sources,
// and the leak check's view of what GLib keeps from its load-time set-up.
#include <cstdlib>

// GLib keeps (and on growth drops) a table it makes while the library that
// pulls it in is loaded; LeakSanitizer counts the dropped one. Only what
// load-time initialisers allocate is left out of the leak report.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\n";
}
// GLib has no frame pointers: the slow unwinder finds the initialiser above.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

// The test sources and sinks: a live tone and a clock-paced fake speaker.
struct TestMedia
{
    TestMedia() { setenv("KIRAVO_MEDIA", "test", 1); }
} g_testMedia;

} // namespace
