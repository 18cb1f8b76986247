// CLensioApp: the library object, alive from load to unload of libLensio.so.
// Its start is a first-use guard: the first exported call opens the log, so
// loading runs nothing but static set-up and a host can place its data folder
// before the log is made. Its end, at unload, closes the log.
#pragma once

#include <mutex>

class CLensioApp
{
public:
    CLensioApp() = default;
    ~CLensioApp();
    CLensioApp(const CLensioApp&) = delete;
    CLensioApp& operator=(const CLensioApp&) = delete;

    static CLensioApp& Instance();

    // Runs InitInstance once; every export calls it first.
    void EnsureStarted();

    bool InitInstance();
    int ExitInstance();

private:
    std::once_flag m_started;
};
