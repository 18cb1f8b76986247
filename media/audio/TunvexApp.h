// CTunvexApp: the library object of Tunvex. Its one static instance is made
// when the shared object is loaded and destroyed when it is unloaded.
#pragma once

class CTunvexApp
{
public:
    CTunvexApp() { InitInstance(); }
    virtual ~CTunvexApp() { ExitInstance(); }
    CTunvexApp(const CTunvexApp&) = delete;
    CTunvexApp& operator=(const CTunvexApp&) = delete;

    // Opens the log and writes the banner; nothing else starts at load
    // (GStreamer starts when a device is first listed or opened).
    virtual bool InitInstance();
    // Closes the log.
    virtual int ExitInstance();
};
