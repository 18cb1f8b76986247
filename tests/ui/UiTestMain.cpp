// Process set-up shared by the UI test programs.
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Data below a fresh temporary folder, before anything asks for it.
struct DataRoot
{
    DataRoot()
    {
        char pattern[] = "/tmp/kiravo-uitest-XXXXXX";
        if (const char* dir = mkdtemp(pattern))
            setenv("KIRAVO_DATA_ROOT", dir, 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
} g_dataRoot;

} // namespace

// The toolkit keeps font and platform caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6Core\nleak:libQt6Gui\nleak:libQt6Widgets\nleak:libQt6Svg\nleak:libfontconfig\nleak:libfreetype\n"
           "leak:libglib\n";
}
