// Linked into every test program: points the data folder at a temporary
// folder before any test can compute it, so no test writes to a real home.
#include "tests/support/TempDir.h"

#include <cstdlib>

namespace {

struct DataRoot
{
    // A test file may have set its own root already; that one stays.
    DataRoot() { setenv("KIRAVO_DATA_ROOT", dir.Path().c_str(), 0); }
    testsupport::TempDir dir;
};

DataRoot g_dataRoot;

} // namespace
