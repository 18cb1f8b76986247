// CLensioApp: the library object, alive from load to unload of libLensio.so.
// Its start opens the log and its end closes it; nothing heavier runs at
// load (the media graph starts on first use).
#pragma once

class CLensioApp
{
public:
    CLensioApp();
    ~CLensioApp();
    CLensioApp(const CLensioApp&) = delete;
    CLensioApp& operator=(const CLensioApp&) = delete;

    bool InitInstance();
    int ExitInstance();
};
