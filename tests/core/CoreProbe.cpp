// Helper process for the two-process tests: "instance" takes the
// single-instance guard and holds it until its standard input closes;
// "crash" installs the crash filter and faults.
#include "client/core/CrashDump.h"
#include "client/core/SessionContext.h"
#include "client/core/SingleInstance.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (strcmp(argv[1], "instance") == 0) {
        if (CheckSingleInstance()) {
            CSessionContext::DestroyInstance();
            printf("second\n");
            return 3;
        }
        printf("first\n");
        fflush(stdout);
        char c;
        while (read(0, &c, 1) > 0) {
        }
        return 0;
    }
    if (strcmp(argv[1], "crash") == 0) {
        InstallCrashDumpFilter();
        // A store to an unmapped page near address 0: a real fault that the
        // undefined-behaviour checker does not stop first.
        volatile int* volatile nowhere = reinterpret_cast<int*>(uintptr_t {16});
        *nowhere = 1;
        return 0;
    }
    return 2;
}
