// Process set-up shared by the UI test programs.
#include "tests/support/TempDir.h"

#include <cstdlib>

namespace {

// Data below a fresh temporary folder, before anything asks for it.
struct DataRoot
{
    DataRoot()
    {
        setenv("KIRAVO_DATA_ROOT", dir.Path().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    testsupport::TempDir dir;
} g_dataRoot;

} // namespace

// Qt's own one-time allocations, and nothing else: fontconfig's font list,
// read once by QFontconfigDatabase::populateFontDatabase, the fallback
// patterns QFontEngineMultiFontConfig keeps for each font, and on an X server
// the D-Bus connection that the toolkit's xcb backend keeps. With full stacks
// (fast_unwind_on_malloc=0) their function names match; the default fast
// unwinder stops inside fontconfig or D-Bus, so there their modules do.
// Nothing of ours is allocated inside them: a leak of ours in a handler that
// Qt dispatches (input, paint) is reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QFontconfigDatabase::populateFontDatabase\n"
           "leak:QFontEngineMultiFontConfig::getMatchPatternForFallback\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
