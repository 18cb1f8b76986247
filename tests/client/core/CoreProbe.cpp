// Helper process for the two-process tests: "instance" takes the
// single-instance guard and holds it until its standard input closes;
// "crash" installs the crash filter and faults; "overflow" installs it and
// overflows the stack of a worker thread.
#include "client/core/CrashDump.h"
#include "client/core/SessionContext.h"
#include "client/core/SingleInstance.h"
#include "client/core/Thread.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Recursion that is no tail call and keeps a frame of its own on every level.
__attribute__((noinline)) int Descend(volatile char* previous, int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    frame[sizeof frame - 1] = previous ? previous[0] : 0;
    if (depth == 0)
        return frame[0];
    return Descend(frame, depth - 1) + frame[sizeof frame - 1];
}

class Overflowing : public CThread
{
public:
    explicit Overflowing(int depth) : m_depth(depth) {}
    void Run() override { m_result = Descend(nullptr, m_depth); }
    int m_result = 0;

private:
    int m_depth;
};

} // namespace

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
    if (strcmp(argv[1], "overflow") == 0) {
        InstallCrashDumpFilter();
        Overflowing worker(argc + 100000000); // far deeper than any thread stack
        worker.Start();
        pause(); // the fault in the worker ends the process
        return 0;
    }
    return 2;
}
